// The header readers through FileSource's windows and through a plain buffer
// must give the same answer: the windowing may change the cost, never the result.
#include "FuzzChecks.h"
#include "imagery/ImageHeaders.h"

#include <QFile>
#include <QTemporaryFile>
#include <cstddef>
#include <cstdint>

using namespace zr;

namespace {

bool same(const std::optional<HeaderFacts>& a, const std::optional<HeaderFacts>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a
        || (a->width == b->width && a->height == b->height && a->bits == b->bits && a->dpi == b->dpi
            && a->gray == b->gray);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryFile file(QStringLiteral("/dev/shm/zemora-fuzz-XXXXXX"));
    if (!file.isOpen() && !file.open())
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    file.resize(0);
    file.seek(0);
    file.write(bytes);
    file.flush();
    QFile reader(file.fileName());
    FUZZ_CHECK(reader.open(QIODevice::ReadOnly));
    FUZZ_CHECK(same(ReadImageHeader(FileSource(reader)), ReadImageHeader(BufferSource(bytes))));
    return 0;
}
