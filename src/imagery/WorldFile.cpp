#include "WorldFile.h"

#include "platform/FileSystem.h"
#include "platform/NumberText.h"
#include "platform/TextFile.h"
#include "shell/PathHelpers.h"
#include "shell/RunError.h"

#include <cerrno>
#include <cmath>
#include <limits>

namespace zr {

QString getworldfile(const QString& ext)
{
    static const std::array<std::pair<const char*, const char*>, 7> table{{
        {"jpg", "jgw"},
        {"tif", "tfw"},
        {"gif", "gfw"},
        {"png", "pgw"},
        {"jp2", "j2w"},
        {"bmp", "bpw"},
        {"sid", "sdw"},
    }};
    const QString lower = ext.toLower();
    for (const auto& [image, world] : table) {
        if (lower == QLatin1String(image))
            return QString::fromLatin1(world);
    }
    return QString();
}

QString ImageWorldFileExtension(const QString& imageExt)
{
    const QString lower = imageExt.toLower();
    if (lower == QLatin1String("jpeg"))
        return QStringLiteral("jgw");
    if (lower == QLatin1String("tiff"))
        return QStringLiteral("tfw");
    return getworldfile(imageExt);
}

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Blanks, CR and LF only: any other character around a number (a vertical
// tab, a form feed) makes the line something else than a number.
QString trimBlanks(const QString& line)
{
    qsizetype first = 0;
    qsizetype last = line.size();
    while (first < last && isBlank(line[first]))
        ++first;
    while (last > first && isBlank(line[last - 1]))
        --last;
    return line.mid(first, last - first);
}

// A refused line is quoted by a short excerpt, not whole.
QString excerpt(const QString& text)
{
    return PrintableExcerpt(text, 24);
}

WorldFileRead refused(const QString& why)
{
    return {std::nullopt, why, std::nullopt};
}

// Sides are 32-bit: every edge and every midpoint of an image of any size the
// program handles stays a finite number.
bool extentFinite(double origin, double pixel)
{
    constexpr double kWidestImage = 2147483647.0;
    return std::fabs(origin) + kWidestImage * std::fabs(pixel) <= std::numeric_limits<double>::max() / 2;
}

// unfinished: the start of a line the file did not end within what was read.
WorldFileRead parseLines(const QStringList& lines, const QString* unfinished)
{
    WorldFile wf;
    int count = 0;
    int lineNo = 0;
    for (const QString& raw : lines) {
        ++lineNo;
        if (count == 6)
            break;
        const QString line = trimBlanks(raw);
        // Blank lines carry nothing: files whose CR LF ends were doubled by
        // a transfer still read.
        if (line.isEmpty())
            continue;
        // ParseNumber would pass over other white space at the ends.
        const auto value = line.trimmed() == line ? ParseNumber(line) : std::nullopt;
        if (!value) {
            return refused(QStringLiteral("line %1 reads \"%2\", which is not a number")
                               .arg(lineNo)
                               .arg(excerpt(line)));
        }
        wf.text[size_t(count)] = line;
        wf.value[size_t(count)] = *value;
        ++count;
    }
    if (count < 6 && unfinished) {
        return refused(QStringLiteral("line %1 does not end within the first %2 bytes of the file (\"%3\")")
                           .arg(lines.size() + 1)
                           .arg(kWorldFileMaxBytes)
                           .arg(excerpt(*unfinished)));
    }
    if (count < 6) {
        return refused(count == 0 ? QStringLiteral("it holds no number")
                                  : QStringLiteral("it holds only %1 of its six numbers").arg(count));
    }
    if (!extentFinite(wf.C(), wf.A()))
        return refused(QStringLiteral("its pixel width (line 1) gives the image no finite extent"));
    if (!extentFinite(wf.F(), wf.E()))
        return refused(QStringLiteral("its pixel height (line 4) gives the image no finite extent"));
    return {wf, QString(), std::nullopt};
}

WorldFileFailure failureOf(const FileHead& head, const QString& path)
{
    if (head.notRegular)
        return {kErrDeviceIO, QStringLiteral("Device I/O error: %1 is not a regular file").arg(path)};
    switch (head.error) {
    case EACCES:
    case EPERM:
        return {kErrPermissionDenied, QStringLiteral("Permission denied: %1 cannot be read").arg(path)};
    case ENOENT:
    case ENOTDIR:
        return {kErrFileNotFound, QStringLiteral("File not found: %1").arg(path)};
    default:
        return {kErrDeviceIO,
                QStringLiteral("Device I/O error: %1 cannot be read (%2)").arg(path, SystemReason(head.error))};
    }
}

} // namespace

WorldFileRead ParseWorldFile(const QStringList& lines)
{
    return parseLines(lines, nullptr);
}

WorldFileRead ParseWorldFileBytes(const QByteArray& head, bool cut)
{
    if (!cut)
        return parseLines(SplitLines(DecodeText(head)), nullptr);
    // Only whole lines are numbers; the rest is what the file went on with.
    qsizetype end = head.size();
    while (end > 0 && head[end - 1] != '\r' && head[end - 1] != '\n')
        --end;
    const QString unfinished = DecodeText(head.mid(end));
    return parseLines(SplitLines(DecodeText(head.left(end))), &unfinished);
}

WorldFileRead ReadWorldFile(const QString& path)
{
    const FileHead head = ReadFileHead(path, kWorldFileMaxBytes);
    if (!head.ok())
        return {std::nullopt, QStringLiteral("it cannot be read"), failureOf(head, path)};
    return ParseWorldFileBytes(head.bytes, head.cut);
}

QString WorldFilePath(const QString& folder, const QString& base, const QString& imageExt)
{
    return JoinPath(folder, base + QLatin1Char('.') + ImageWorldFileExtension(imageExt));
}

QString FindWorldFile(const QString& folder, const QString& base, const QString& imageExt)
{
    const QString wext = ImageWorldFileExtension(imageExt);
    if (wext.isEmpty())
        return QString();
    return FindFileNoCase(folder, base + QLatin1Char('.') + wext, NoCaseMatch::AnyButFolder);
}

bool Wgs84RangeTest(double c, double f)
{
    const bool refused = (c < -180.0) | (c > 180.0) | (f < -90.0) | (f > 90.0);
    return !refused;
}

namespace {

// The south edge as the KML prints it: float noise in F + rows * E (-90.00000000000001)
// is no step past the pole.
double printedLatitude(double value)
{
    return ParseNumber(NumberText(value)).value_or(value);
}

} // namespace

std::optional<QString> WorldFileBoxFault(const WorldFile& wf, int64_t rows)
{
    if (wf.A() == 0)
        return QStringLiteral("its line 1, the pixel width, is 0");
    if (wf.E() == 0)
        return QStringLiteral("its line 4, the pixel height, is 0");
    if (wf.E() > 0) {
        return QStringLiteral("its line 4, the pixel height, is %1; it must be negative, so that the north "
                              "edge (line 6) lies above the south edge")
            .arg(NumberText(wf.E()));
    }
    // The KML keeps the north edge as the file writes it.
    if (wf.F() < -90 || wf.F() > 90) {
        return QStringLiteral("its line 6, the north edge, lies at latitude %1, beyond %2")
            .arg(wf.northText(), wf.F() > 0 ? QStringLiteral("90") : QStringLiteral("-90"));
    }
    const double south = printedLatitude(wf.F() + double(rows) * wf.E());
    if (south < -90) {
        return QStringLiteral("the south edge of the image's %1 pixel %2 lies at latitude %3, beyond -90")
            .arg(rows)
            .arg(rows == 1 ? QStringLiteral("row") : QStringLiteral("rows"), NumberText(south));
    }
    return std::nullopt;
}

} // namespace zr
