#include "BenchPlatform.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <sys/resource.h>

namespace zr::bench {

PromptAnswer BenchPrompt::show(const PromptRequest& request)
{
    shown << request.text;
    switch (request.buttons) {
    case PromptButtons::YesNo:
    case PromptButtons::YesNoCancel: return PromptAnswer::Yes;
    default: return PromptAnswer::Ok;
    }
}

int BenchDialogs::runModal(QDialog& dialog)
{
    dialog.reject();
    return QDialog::Rejected;
}

QString BenchDialogs::take()
{
    if (answers.empty())
        return QString();
    QString a = answers.front();
    answers.pop_front();
    return a;
}

QStringList LinkProgramFolder(const QString& installed, const QString& own)
{
    QStringList failed;
    const QDir from(installed);
    for (const QString& name : from.entryList(QDir::Files)) {
        if (name.compare(QLatin1String("settings.ini"), Qt::CaseInsensitive) == 0)
            continue;
        if (!QFile::link(from.absoluteFilePath(name), own + "/" + name))
            failed << name;
    }
    return failed;
}

PeakMemory PeakMemorySoFar()
{
    // ru_maxrss is the kernel's high-water mark of the resident set (the
    // same figure as VmHWM for the process itself); for the children it is
    // the largest of those waited for, in KiB on Linux.
    struct rusage self {};
    struct rusage children {};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return {self.ru_maxrss, children.ru_maxrss};
}

} // namespace zr::bench
