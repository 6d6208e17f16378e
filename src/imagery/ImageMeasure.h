#pragma once
#include "imagery/ImageHeaders.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace zr {

class ProcessRunner;
class EventPump;

// Facts of one measured image: what a header reader finds, whichever route
// measured it.
using ImageInfo = HeaderFacts;

// Texts for the main window's Label1 (width) to Label5 (grayscale). Routes
// that learn less than a header reader leave the later ones empty.
struct ImageLabels {
    QString Label1;
    QString Label2;
    QString Label3;
    QString Label4;
    QString Label5;
};

// How an image is measured, by its extension (any case): "sid" and "jp2" by
// the decoder probe, "gif" and "png" by ImageMagick, anything else by the
// header readers, a "tif" they cannot size going on to ImageMagick.
enum class MeasureRoute { Header, Identify, Probe };
MeasureRoute RouteForFile(const QString& file);

struct Measurement {
    MeasureRoute route = MeasureRoute::Header; // the route that gave the size
    ImageInfo info;
    ImageLabels labels;
};

// Measures one image. nullopt when it cannot be measured: no such file, an
// empty or unreadable file, no reader for its bytes, a truncated header, a
// side too large for the header readers, ImageMagick failing or giving no
// size, or a decoder log without one. A refused image is never given as 0 x 0.
std::optional<Measurement> Loadf(const QString& file, const QString& programDir,
                                 ProcessRunner& runner, EventPump& events);

// The identify route on its own: one identify call with "-format" "%w,%h,%q"
// on the first frame of the file, reading its header only.
QStringList IdentifyArgs(const QString& file);
std::optional<Measurement> MeasureByIdentify(const QString& file, EventPump& events);

// "width,height,quantum" as identify prints it; the quantum is the three
// characters after the second comma, trimmed. nullopt unless width and
// height are whole numbers >= 1.
std::optional<Measurement> ParseIdentifyText(const QString& text);

} // namespace zr
