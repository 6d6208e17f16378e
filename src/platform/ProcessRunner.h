#pragma once
#include <QString>
#include <QStringList>

namespace zr {

struct ProcessResult {
    bool started = false;
    int exitCode = -1;
};

// Runs a program with an argument vector (never a shell line), waits for its
// end without a time-out; the child inherits the environment.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    virtual ProcessResult run(const QStringList& argv, const QString& workingDir) = 0;
};

} // namespace zr
