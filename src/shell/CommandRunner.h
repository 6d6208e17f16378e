#pragma once
#include "platform/ProcessRunner.h"

namespace zr {

// Runs an external tool hidden and waits for its end. The argument vector
// reaches the tool unchanged (a blank inside an argument keeps it whole); the
// child inherits the environment, so the MAGICK_* variables reach it.
// Callers find out whether the tool did its work by testing for its output;
// the result is there for callers that want more. keepWaiting, when given,
// is called while the tool runs and ends it by returning false.
ProcessResult ExecCmd(ProcessRunner& runner, const QStringList& argv, const QString& workingDir,
                      const ProcessRunner::KeepWaiting& keepWaiting = {});

} // namespace zr
