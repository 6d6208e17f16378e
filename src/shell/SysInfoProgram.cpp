/*
 * Finds the first installed system-information program by trying each name in turn with
 * findExecutable, and starts it detached with no arguments.
 */
#include "SysInfoProgram.h"

#include <QProcess>
#include <QStandardPaths>

namespace zr {

QString FindFirstProgram(const QStringList& names, const QStringList& folders)
{
    // The order of names wins over the order of folders: the first name found in any folder is
    // returned.
    for (const QString& name : names) {
        const QString found = QStandardPaths::findExecutable(name, folders);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QString PathSysInfoProgram::locate()
{
    return FindFirstProgram(kSysInfoCandidates);
}

bool PathSysInfoProgram::start(const QString& program)
{
    return QProcess::startDetached(program, {});
}

} // namespace zr
