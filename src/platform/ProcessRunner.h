#pragma once
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace zr {

struct ProcessResult {
    ProcessResult() = default;
    ProcessResult(bool started, int exitCode, QString errors = {})
        : started(started), exitCode(exitCode), errors(std::move(errors))
    {
    }
    bool started = false;
    int exitCode = -1;
    // The end of what the program wrote to its standard error: a tool's own
    // reason for failing, for the message that reports it.
    QString errors;
    // The caller ended it while it ran (exitCode is then -1).
    bool stopped = false;
};

// Runs a program with an argument vector (never a shell line), waits for its
// end without a time-out; the child inherits the environment. Its standard
// output is discarded; the last few KiB of its standard error are kept.
class ProcessRunner {
public:
    // Called every few tens of milliseconds while the child runs, so a
    // caller can let its window's events run; false ends the child: it is
    // asked to end, and killed when it has not within half a second.
    using KeepWaiting = std::function<bool()>;

    virtual ~ProcessRunner() = default;
    virtual ProcessResult run(const QStringList& argv, const QString& workingDir,
                              const KeepWaiting& keepWaiting = {}) = 0;
};

} // namespace zr
