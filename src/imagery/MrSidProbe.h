#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace zr {

class ProcessRunner;
class EventPump;

// The decoder for MrSID and JPEG 2000 images, expected in the program folder.
inline const QString kMrSidDecoderName = QStringLiteral("mrsidgeodecode_win");
inline const QString kMrSidLogName = QStringLiteral("info.txt");

QString MrSidDecoderPath(const QString& programDir);
bool MrSidDecoderPresent(const QString& programDir);

// Decodes the 1 x 1 window at the top left of the image into 1.jpg with a
// world file, logging the image's facts to info.txt (both relative to the
// working folder).
QStringList MrSidProbeArgs(const QString& programDir, const QString& imagePath);

struct ProbedSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Reads "width:" and "height:" (any case) from the decoder's log; the walk
// stops at the height line. nullopt unless both sides are whole numbers >= 1.
std::optional<ProbedSize> ParseMrSidLog(const QStringList& lines);

// Why a probe gave no size.
enum class ProbeFault { None, NoImage, NoLog, NoSize };
struct ProbeOutcome {
    std::optional<ProbedSize> size;
    ProbeFault fault = ProbeFault::None;
};

// Runs the decoder (up to four times, until its log appears) in a private
// temporary folder, so nothing is written to or deleted from the image's
// folder, and reads the size from the log.
ProbeOutcome ProbeMrSidImage(const QString& imagePath, const QString& programDir,
                             ProcessRunner& runner, EventPump& events);
// The size alone: nullopt when the image is missing, no log appears or the
// log gives no size.
std::optional<ProbedSize> MrSidProbe(const QString& imagePath, const QString& programDir,
                                     ProcessRunner& runner, EventPump& events);

} // namespace zr
