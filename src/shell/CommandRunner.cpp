/*
 * Refuses an empty argument vector or an empty program name with a default result and starts
 * nothing; any other call goes to the runner unchanged.
 */
#include "CommandRunner.h"

namespace zr {

ProcessResult ExecCmd(ProcessRunner& runner, const QStringList& argv, const QString& workingDir,
                      const ProcessRunner::KeepWaiting& keepWaiting)
{
    if (argv.isEmpty() || argv.front().isEmpty())
        return {};
    return runner.run(argv, workingDir, keepWaiting);
}

} // namespace zr
