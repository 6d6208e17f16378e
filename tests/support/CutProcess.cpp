/*
 * Runs the cut_under_limit helper from the test binary's folder as a child process, passing the
 * MiB allowance and processor count ahead of the extra arguments, and gathers its exit and
 * "failure: " lines. It also reads this process's rchar counter from /proc/self/io.
 */
#include "support/CutProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

namespace zr::test {

Child RunCutHelper(int mib, int processors, const QStringList& args, int timeoutMs, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/cut_under_limit"));
    p.setArguments(QStringList{QString::number(mib), QString::number(processors)} + args);
    p.start();
    Child c;
    // On timeout the child is killed and reaped, and the default Child (ended false, exitCode -1,
    // no failures) is returned.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return c;
    }
    c.ended = p.exitStatus() == QProcess::NormalExit;
    c.exitCode = p.exitCode();
    for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // "failure: " is nine characters, so mid(9) keeps only the message.
        if (line.startsWith(QLatin1String("failure: ")))
            c.failures << line.mid(9);
    }
    // Exit codes 0 and 1 stand as the helper's own verdict; a crash or a higher code adds its
    // stderr as one more failure.
    if (!c.ended || c.exitCode > 1)
        c.failures << QString::fromLocal8Bit(p.readAllStandardError());
    return c;
}

qint64 BytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (io.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : io.readAll().split('\n')) {
            if (line.startsWith("rchar:"))
                return line.mid(6).trimmed().toLongLong();
        }
    }
    // -1 when the file cannot be opened or has no rchar line.
    return -1;
}

} // namespace zr::test
