#pragma once
// The status texts and failures a splitter collects while it runs.
#include "shell/run/Publication.h"
#include "tiling/base/SplitRun.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace zr {

// What a run reports while it goes: status texts in order and every failure.
class RunLog {
public:
    explicit RunLog(const SplitCallbacks& callbacks);
    // Shows a status text and lets the window breathe.
    void status(const QString& text);
    void yield();
    // Whether a close ends the run now, as its publication decides.
    bool stopRequested() const;
    // Where the run's files take their places, and what owns its outcome:
    // the caller's, or the log's own for a splitter run alone (closed
    // through the callbacks' stopRequested), which end() then ends.
    Publication& publication() { return callbacks_.publication ? *callbacks_.publication : *own_; }
    const Publication& publication() const { return callbacks_.publication ? *callbacks_.publication : *own_; }
    void end();
    void fail(StepFailure failure);
    void fail(std::vector<StepFailure> failures);

    QStringList texts;
    std::vector<StepFailure> failures;

private:
    const SplitCallbacks& callbacks_;
    std::optional<Publication> own_;
};

} // namespace zr
