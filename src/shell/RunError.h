#pragma once
#include <QString>
#include <functional>
#include <stdexcept>

namespace zr {

// A failure inside a long command, with the number and description the user
// is shown ("13 Type mismatch").
class RunError : public std::runtime_error {
public:
    RunError(int number, const QString& description);
    int number() const { return number_; }
    const QString& description() const { return description_; }
    QString messageText() const;

private:
    int number_;
    QString description_;
};

// Thrown at a safe point of a run once the user has closed the window: the
// run unwinds to Transform, which then closes the window. Not an error.
struct RunStopped {};

// The status text while a run stops before the window closes.
inline const QString kStoppingStatus = QStringLiteral("Stopping the run, then closing...");
// ... and while a run whose files have begun to take their places puts the
// rest in place and writes its KML first.
inline const QString kFinishingStatus =
    QStringLiteral("Putting the run's files in place and writing its KML, then closing...");

inline constexpr int kErrTypeMismatch = 13;
inline constexpr int kErrFileNotFound = 53;
inline constexpr int kErrDeviceIO = 57;
inline constexpr int kErrPermissionDenied = 70;
inline constexpr int kErrFileAccess = 75;
inline constexpr int kErrPathNotFound = 76;
inline constexpr int kErrOutOfMemory = 480;
inline constexpr int kErrAutomation = int(0x80041771u);

inline const QString kOutOfMemoryMessage = QStringLiteral(
    "Not enough memory to proceed! To resolve this issue please: 1- Restart the ZMR Application. "
    "2-Close Google Earth if it is loaded to free up some memeory resourses. 3- Reduce the Screen "
    "resolution to 16-bit i is it set to 32-bit");

// A line of a message that lists what failed, ending as a sentence does.
QString AsSentence(const QString& text);

// The one place where a long command passes over a failed step: errors 75
// and &H80041771 are dropped and the command goes on; any other escapes.
// Returns false when the step was passed over.
bool PassOver(const std::function<void()>& step);

} // namespace zr
