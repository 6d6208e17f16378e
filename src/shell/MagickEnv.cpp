/*
 * Prepares ImageMagick's scratch folder and resource limits. A marker file is written into the
 * chosen scratch folder and then looked for, to show the folder can be used. Limit texts typed as
 * bare numbers are given a unit. Each setter then exports the matching MAGICK_* variable for child
 * tools and hands the same text, converted by LimitBytes, to the library in this process, so the
 * variable and the library limit come from one string.
 */
#include "MagickEnv.h"

#include "PathHelpers.h"
#include "platform/Magick.h"
#include "platform/NumberText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <limits>

namespace zr {

QString TempMarkerPath(const QString& folder)
{
    return JoinPath(folder, kTempMarkerName);
}

MarkerWrite WriteTempMarker(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return MarkerWrite::PathNotFound;
    QFile file(TempMarkerPath(folder));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return MarkerWrite::Failed;
    // The line goes out as Latin-1 followed by CR LF, and a write shorter than the line counts as
    // failure.
    const QByteArray line = kTempMarkerLine.toLatin1() + "\r\n";
    if (file.write(line) != line.size())
        return MarkerWrite::Failed;
    return file.flush() ? MarkerWrite::Written : MarkerWrite::Failed;
}

bool TempMarkerExists(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(TempMarkerPath(folder)).isFile();
}

bool MarkerWritten(const QString& folder)
{
    return WriteTempMarker(folder) == MarkerWrite::Written && TempMarkerExists(folder);
}

QString DiskLimitValue(const QString& diskText)
{
    if (diskText.isEmpty())
        return QStringLiteral("100GiB");
    // Only the text's leading number is kept, and the unit is appended to it.
    return NumberText(LeadingNumber(diskText)) + QStringLiteral("GiB");
}

QString MemoryLimitValue(const QString& memoryText)
{
    return NumberText(LeadingNumber(memoryText)) + QStringLiteral("MiB");
}

uint64_t LimitBytes(const QString& value)
{
    const double number = LeadingNumber(value);
    double scale = 1;
    if (value.endsWith(QLatin1String("KiB")))
        scale = 1024.0;
    else if (value.endsWith(QLatin1String("MiB")))
        scale = 1024.0 * 1024.0;
    else if (value.endsWith(QLatin1String("GiB")))
        scale = 1024.0 * 1024.0 * 1024.0;
    else if (value.endsWith(QLatin1String("TiB")))
        scale = 1024.0 * 1024.0 * 1024.0 * 1024.0;
    // For example, "1024MiB" is 1024 × 1048576 = 1073741824 bytes; a text without a known suffix
    // keeps a scale of 1 and is read as bytes.
    const double bytes = std::nearbyint(number * scale);
    // A typed "1e30" is more than any disk: the largest limit, not an overflow.
    if (!(bytes > 0))
        return 0;
    // The test above also sends NaN, zero and negatives to 0; 2^64 is the first value uint64_t
    // cannot hold, so anything from there up saturates.
    return bytes >= 0x1p64 ? std::numeric_limits<uint64_t>::max() : uint64_t(bytes);
}

void SetMagickTmpDir(const QString& folder)
{
    qputenv("MAGICK_TMPDIR", QFile::encodeName(folder));
    MagickSetTemporaryPath(folder);
}

void SetMagickDiskLimit(const QString& value)
{
    qputenv("MAGICK_DISK_LIMIT", value.toLatin1());
    MagickSetLimit(MagickResource::Disk, LimitBytes(value));
}

void SetMagickMemoryLimit(const QString& value)
{
    qputenv("MAGICK_MEMORY_LIMIT", value.toLatin1());
    MagickSetLimit(MagickResource::Memory, LimitBytes(value));
}

void SetMagickMapLimit(const QString& value)
{
    qputenv("MAGICK_MAP_LIMIT", value.toLatin1());
    MagickSetLimit(MagickResource::Map, LimitBytes(value));
}

} // namespace zr
