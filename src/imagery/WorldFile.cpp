#include "WorldFile.h"

#include "platform/NumberText.h"
#include "platform/TextFile.h"
#include "shell/PathHelpers.h"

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

WorldFileRead ParseWorldFile(const QStringList& lines)
{
    WorldFile wf;
    int count = 0;
    int lineNo = 0;
    for (const QString& line : lines) {
        ++lineNo;
        if (count == 6)
            break;
        // Blank lines carry nothing: files whose CR LF ends were doubled by
        // a transfer still read.
        if (line.trimmed().isEmpty())
            continue;
        const auto value = ParseNumber(line);
        if (!value) {
            return {std::nullopt,
                    QStringLiteral("line %1 reads \"%2\", which is not a number")
                        .arg(lineNo)
                        .arg(line.trimmed())};
        }
        wf.text[size_t(count)] = line;
        wf.value[size_t(count)] = *value;
        ++count;
    }
    if (count < 6) {
        return {std::nullopt,
                count == 0 ? QStringLiteral("it holds no number")
                           : QStringLiteral("it holds only %1 of its six numbers").arg(count)};
    }
    return {wf, QString()};
}

WorldFileRead ReadWorldFile(const QString& path)
{
    const auto lines = ReadTextLines(path);
    if (!lines)
        return {std::nullopt, QStringLiteral("it cannot be read")};
    return ParseWorldFile(*lines);
}

QString WorldFilePath(const QString& folder, const QString& base, const QString& imageExt)
{
    return JoinPath(folder, base + QLatin1Char('.') + getworldfile(imageExt));
}

QString FindWorldFile(const QString& folder, const QString& base, const QString& imageExt)
{
    const QString wext = getworldfile(imageExt);
    if (wext.isEmpty())
        return QString();
    return FindFileNoCase(folder, base + QLatin1Char('.') + wext);
}

bool Wgs84RangeTest(double c, double f)
{
    const bool refused = (c < -180.0) | (c > 180.0) | (f < -90.0) | (f > 90.0);
    return !refused;
}

} // namespace zr
