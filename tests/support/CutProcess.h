#pragma once
// The cut_under_limit helper beside the tests, run in a process of its own.
#include <QProcessEnvironment>
#include <QStringList>

namespace zr::test {

struct Child {
    bool ended = false; // by itself, within the time allowed
    int exitCode = -1;
    QStringList failures; // its "failure: " lines, and what it said on error when it did not end well
};

// The helper with an address-space allowance of mib MiB beyond what its
// process holds when the cut begins, on the processors given, killed after
// timeoutMs.
Child RunCutHelper(int mib, int processors, const QStringList& args, int timeoutMs,
                   const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// The bytes this process has read so far, from any file; -1 where the
// kernel does not tell.
qint64 BytesReadSoFar();

} // namespace zr::test
