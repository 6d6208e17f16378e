// Project files are whatever the user picks: the reader must neither crash
// nor accept what it cannot write back the same way.
#include "shell/ProjectFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zr;
    const ProjectRead read = ParseProjectFile(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (read.lines.size() > kProjectLineCount)
        std::abort();
    if (!read.ok() || ProjectFileRefusal(read.data))
        return 0;
    // What was read and can be saved reads back the same after saving.
    QByteArray written;
    for (const QString& line : ProjectFileLines(read.data))
        written += line.toUtf8() + "\r\n";
    const ProjectRead again = ParseProjectFile(written);
    ProjectFileData expected = read.data;
    if (expected.Check2 == 1 && !expected.List2.isEmpty())
        expected.tilesdirr.clear();
    if (!again.ok() || again.lines.size() != kProjectLineCount || !(again.data == expected))
        std::abort();
    return 0;
}
