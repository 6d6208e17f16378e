#pragma once
// The status texts and failures a splitter collects while it runs.
#include "tiling/SplitRun.h"

#include <QStringList>
#include <vector>

namespace zr {

// What a run reports while it goes: status texts in order and every failure.
class RunLog {
public:
    explicit RunLog(const SplitCallbacks& callbacks);
    // Shows a status text and lets the window breathe.
    void status(const QString& text);
    void yield();
    // Whether the caller wants the run to end early.
    bool stopRequested() const;
    // Once the run's first file is about to take its place.
    void beforePublish();
    void fail(StepFailure failure);
    void fail(std::vector<StepFailure> failures);

    QStringList texts;
    std::vector<StepFailure> failures;
    QStringList notMade; // images of the plan this run did not write

private:
    const SplitCallbacks& callbacks_;
};

} // namespace zr
