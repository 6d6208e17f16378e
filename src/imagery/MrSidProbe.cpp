/*
 * Finds a MrSID or JPEG 2000 image's pixel size by running the external decoder on a 1 x 1 window
 * and reading the log it writes. ProbeMrSidImage builds the command with MrSidProbeArgs and runs
 * it in a fresh temporary folder until the log appears. It then hands the log's lines to
 * ParseMrSidLog, whose wholeSide check turns each side's text into a number; MrSidProbe keeps only
 * the size.
 */
#include "MrSidProbe.h"

#include "platform/EventPump.h"
#include "platform/NumberText.h"
#include "platform/TextFile.h"
#include "shell/CommandRunner.h"
#include "shell/PathHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

namespace zr {

namespace {

constexpr int kMaxRuns = 4;

// Refuses anything that is not a whole number from 1 to the int32 maximum, so 0, 12.5 or 3e10 give
// nullopt; the negated comparison also refuses NaN.
std::optional<int32_t> wholeSide(const QString& text)
{
    const double value = LeadingNumber(text);
    if (!(value >= 1) || value > std::numeric_limits<int32_t>::max() || value != std::floor(value))
        return std::nullopt;
    return int32_t(value);
}

} // namespace

QString MrSidDecoderPath(const QString& programDir)
{
    return JoinPath(programDir, kMrSidDecoderName);
}

bool MrSidDecoderPresent(const QString& programDir)
{
    return QFileInfo(MrSidDecoderPath(programDir)).isFile();
}

QStringList MrSidProbeArgs(const QString& programDir, const QString& imagePath)
{
    return {MrSidDecoderPath(programDir),
            QStringLiteral("-i"), imagePath,
            QStringLiteral("-o"), QStringLiteral("1.jpg"),
            QStringLiteral("-wf"),
            QStringLiteral("-ulxy"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("-wh"), QStringLiteral("1"), QStringLiteral("1"),
            QStringLiteral("-log"), kMrSidLogName};
}

std::optional<ProbedSize> ParseMrSidLog(const QStringList& lines)
{
    QString widthText;
    QString heightText;
    for (const QString& line : lines) {
        const QString lower = line.toLower();
        // The search runs on a lowercase copy, but the text is cut from the original line: up to
        // 50 characters after the six of "width:", so "Width: 2048" gives "2048". A later width
        // line overwrites an earlier one.
        const qsizetype w = lower.indexOf(QLatin1String("width:"));
        if (w >= 0)
            widthText = line.mid(w + 6, 50).trimmed();
        const qsizetype h = lower.indexOf(QLatin1String("height:"));
        if (h >= 0) {
            heightText = line.mid(h + 7, 50).trimmed();
            // Stopping here means a width line after the first height line is never read.
            break;
        }
    }
    const auto width = wholeSide(widthText);
    const auto height = wholeSide(heightText);
    if (!width || !height)
        return std::nullopt;
    return ProbedSize{*width, *height};
}

ProbeOutcome ProbeMrSidImage(const QString& imagePath, const QString& programDir,
                             ProcessRunner& runner, EventPump& events)
{
    const QFileInfo image(imagePath);
    if (!image.isFile())
        return {std::nullopt, ProbeFault::NoImage};
    // The decoder runs with this folder as its working folder, so 1.jpg and the log land here, and
    // QTemporaryDir removes the folder and its files when work goes out of scope.
    QTemporaryDir work(QDir::temp().filePath(QStringLiteral("zr-probe-XXXXXX")));
    if (!work.isValid())
        return {std::nullopt, ProbeFault::NoLog};
    const QString log = work.filePath(kMrSidLogName);
    const QStringList argv = MrSidProbeArgs(programDir, image.absoluteFilePath());

    // A further run happens only while the log is still missing; if four runs leave none, reading
    // it fails and the result is NoLog.
    for (int run = 0; run < kMaxRuns && !QFileInfo::exists(log); ++run) {
        events.pump();
        ExecCmd(runner, argv, work.path());
        events.pump();
    }
    const auto lines = ReadTextLines(log);
    if (!lines)
        return {std::nullopt, ProbeFault::NoLog};
    const auto size = ParseMrSidLog(*lines);
    return {size, size ? ProbeFault::None : ProbeFault::NoSize};
}

std::optional<ProbedSize> MrSidProbe(const QString& imagePath, const QString& programDir,
                                     ProcessRunner& runner, EventPump& events)
{
    return ProbeMrSidImage(imagePath, programDir, runner, events).size;
}

} // namespace zr
