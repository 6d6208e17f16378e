#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>

namespace zr {

// Outcome of one ImageMagick command: ok is false when the command failed or
// raised an error; warnings keep ok true but are still reported.
struct MagickResult {
    bool ok = false;
    int severity = 0;
    QString reason;
    QString output; // text produced by -format
};

// Points ImageMagick at the program's own policy.xml in configDir and starts it.
// Safe to call more than once; only the first call starts ImageMagick.
void MagickStartup(const QString& configDir);

// One convert or identify with the command-line argument list (without the
// command name). Each call uses a fresh ImageInfo and ExceptionInfo.
MagickResult MagickConvert(const QStringList& args);
MagickResult MagickIdentify(const QStringList& args);

// Resource limits in bytes, applied to the running ImageMagick.
enum class MagickResource { Memory, Map, Disk, Area, Width, Height };
void MagickSetLimit(MagickResource resource, uint64_t value);
uint64_t MagickLimit(MagickResource resource);

// An ImageMagick description without the source position ImageMagick adds
// to it (" @ error/png.c/ReadPNGImage/3910"): users get the cause, not where
// in a program it was noticed. A closing bracket after it stays.
QString WithoutSourcePosition(const QString& description);

// A file name as ImageMagick must get it: "%" doubled so it is not read as a
// frame pattern.
QString MagickEscapeName(const QString& path);

} // namespace zr

namespace zr {
// Folder ImageMagick uses for its pixel cache files from now on.
void MagickSetTemporaryPath(const QString& folder);
} // namespace zr
