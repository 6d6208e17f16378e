// The world-file parser on arbitrary bytes, as the reader hands them over:
// at most kWorldFileMaxBytes, and whether the file went on.
#include "FuzzChecks.h"
#include "imagery/WorldFile.h"
#include "platform/NumberText.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace zr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool cut = size > size_t(kWorldFileMaxBytes);
    const QByteArray head(reinterpret_cast<const char*>(data), qsizetype(cut ? size_t(kWorldFileMaxBytes) : size));
    const WorldFileRead r = ParseWorldFileBytes(head, cut);
    FUZZ_CHECK(!r.failure);
    if (!r.file) {
        // A refusal says why, briefly, whatever the file held.
        FUZZ_CHECK(!r.error.isEmpty());
        FUZZ_CHECK(r.error.size() < 200);
        return 0;
    }
    FUZZ_CHECK(r.error.isEmpty());
    for (int i = 0; i < 6; ++i) {
        const QString& text = r.file->text[size_t(i)];
        // What reaches the KML is the number and nothing else.
        FUZZ_CHECK(!text.isEmpty());
        for (const QChar c : text)
            FUZZ_CHECK(QStringLiteral("0123456789+-.eE").contains(c));
        const auto again = ParseNumber(text);
        FUZZ_CHECK(again && *again == r.file->value[size_t(i)]);
        FUZZ_CHECK(std::isfinite(r.file->value[size_t(i)]));
    }
    // Edges and midpoints of the largest image stay finite.
    for (const double side : {1.0, 4096.0, 2147483647.0}) {
        const double east = r.file->C() + side * r.file->A();
        const double south = r.file->F() + side * r.file->E();
        FUZZ_CHECK(std::isfinite(east) && std::isfinite((r.file->C() + east) / 2));
        FUZZ_CHECK(std::isfinite(south) && std::isfinite((r.file->F() + south) / 2));
    }
    return 0;
}
