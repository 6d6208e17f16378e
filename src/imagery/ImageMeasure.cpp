/*
 * Measures an image file's size by one of three routes chosen from its extension: the MrSID probe
 * for .sid and .jp2, an ImageMagick ping for .gif and .png, and the header readers for everything
 * else. Each route yields a Measurement holding the route taken, the facts found and label texts.
 * A .tif or .jpg that the header readers refuse falls back to the ping.
 */
#include "ImageMeasure.h"

#include "ImageHeaders.h"
#include "MrSidProbe.h"
#include "platform/EventPump.h"
#include "platform/Magick.h"
#include "shell/PathHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>

namespace zr {

namespace {

std::optional<int32_t> wholeSide(const QString& text)
{
    bool ok = false;
    // Only trimmed whole numbers from 1 to INT32_MAX are accepted, so "0" or "4096.5" gives
    // nullopt.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 1 || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(value);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

Measurement fromHeader(const HeaderFacts& facts)
{
    Measurement m;
    m.route = MeasureRoute::Header;
    m.info = facts;
    m.labels = {QString::number(facts.width), QString::number(facts.height),
                QString::number(facts.bits), QString::number(facts.dpi), boolText(facts.gray)};
    return m;
}

std::optional<HeaderFacts> readHeaderOf(const QString& file)
{
    QFile f(file);
    // An empty file is refused before any reader runs.
    if (!f.open(QIODevice::ReadOnly) || f.size() == 0)
        return std::nullopt;
    return ReadImageHeader(FileSource(f));
}

} // namespace

MeasureRoute RouteForFile(const QString& file)
{
    const QString ext = FileExtension(file).toLower();
    if (ext == QLatin1String("sid") || ext == QLatin1String("jp2"))
        return MeasureRoute::Probe;
    if (ext == QLatin1String("gif") || ext == QLatin1String("png"))
        return MeasureRoute::Identify;
    // Every other extension, unknown ones included, goes to the header readers.
    return MeasureRoute::Header;
}

QStringList IdentifyArgs(const QString& file)
{
    // "-ping": the size comes from the header; decoding a 40000 x 40000 image
    // would take minutes and gigabytes. "[0]": an animated GIF or a multi-page
    // TIFF would print one size per frame.
    return {QStringLiteral("-ping"), QStringLiteral("-format"), QStringLiteral("%w,%h,%q"),
            MagickEscapeName(QFileInfo(file).absoluteFilePath()) + QStringLiteral("[0]")};
}

std::optional<Measurement> ParseIdentifyText(const QString& text)
{
    const qsizetype p1 = text.indexOf(QLatin1Char(','));
    if (p1 < 0)
        return std::nullopt;
    const qsizetype p2 = text.indexOf(QLatin1Char(','), p1 + 1);
    if (p2 < 0)
        return std::nullopt;
    const auto width = wholeSide(text.left(p1));
    const auto height = wholeSide(text.mid(p1 + 1, p2 - p1 - 1));
    if (!width || !height)
        return std::nullopt;
    // Takes up to three characters after the second comma, trimmed: "4096,2048,16" gives width
    // 4096, height 2048 and quantum "16". A quantum that is not a number gives bits 0.
    const QString quantum = text.mid(p2 + 1, 3).trimmed();

    Measurement m;
    m.route = MeasureRoute::Identify;
    m.info.width = *width;
    m.info.height = *height;
    m.info.bits = uint8_t(std::clamp(quantum.toInt(), 0, 255));
    // The dpi and gray labels stay empty on this route.
    m.labels = {QString::number(*width), QString::number(*height), quantum, QString(), QString()};
    return m;
}

std::optional<Measurement> MeasureByIdentify(const QString& file, EventPump& events)
{
    // ImageMagick's PNG reader takes a chunk's length field at its word and
    // allocates that much before it reads: a file of a few bytes could cost
    // gigabytes. Such a header cannot be read anyway.
    {
        QFile f(file);
        // If the file cannot be opened, this check is skipped and identify runs anyway.
        if (f.open(QIODevice::ReadOnly)) {
            const FileSource source(f);
            if (HeaderKindOf(source) == HeaderKind::Png && !PngHeaderChunksFit(source))
                return std::nullopt;
        }
    }
    const MagickResult result = MagickIdentify(IdentifyArgs(file));
    // Events are pumped once identify returns, whether it succeeded or not.
    events.pump();
    if (!result.ok)
        return std::nullopt;
    return ParseIdentifyText(result.output);
}

std::optional<Measurement> Loadf(const QString& file, const QString& programDir,
                                 ProcessRunner& runner, EventPump& events)
{
    // Directories and missing paths give nullopt before any route is tried.
    if (!QFileInfo(file).isFile())
        return std::nullopt;

    switch (RouteForFile(file)) {
    case MeasureRoute::Probe: {
        const auto size = MrSidProbe(file, programDir, runner, events);
        if (!size)
            return std::nullopt;
        Measurement m;
        m.route = MeasureRoute::Probe;
        m.info.width = size->width;
        m.info.height = size->height;
        // Only the first two labels are filled on the probe route.
        m.labels.Label1 = QString::number(size->width);
        m.labels.Label2 = QString::number(size->height);
        return m;
    }
    case MeasureRoute::Identify:
        return MeasureByIdentify(file, events);
    case MeasureRoute::Header:
        break;
    }

    if (const auto facts = readHeaderOf(file))
        return fromHeader(*facts);
    // Big-endian TIFFs and sides beyond the readers' measure (a 40000 pixel
    // wide mosaic): ImageMagick's ping sizes them from the header too.
    const QString ext = FileExtension(file).toLower();
    // Only these extensions fall back, and only when the file opens and is not empty; any other
    // refused file stays unmeasured.
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff") || ext == QLatin1String("jpg")
        || ext == QLatin1String("jpeg")) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly) && f.size() > 0)
            return MeasureByIdentify(file, events);
    }
    return std::nullopt;
}

} // namespace zr
