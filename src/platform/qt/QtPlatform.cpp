#include "QtPlatform.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QStandardPaths>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace zr {

namespace {

QWidget* ownerWindow()
{
    return QApplication::activeWindow();
}

QMessageBox::Icon toQtIcon(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Information: return QMessageBox::Information;
    case PromptIcon::Exclamation: return QMessageBox::Warning;
    case PromptIcon::Critical: return QMessageBox::Critical;
    case PromptIcon::Question: return QMessageBox::Question;
    case PromptIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

PromptAnswer QtPrompt::show(const PromptRequest& request)
{
    QMessageBox box(toQtIcon(request.icon), request.title, request.text, QMessageBox::NoButton,
                    ownerWindow());
    switch (request.buttons) {
    case PromptButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case PromptButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case PromptButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case PromptButtons::YesNoDefaultNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        break;
    case PromptButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes: return PromptAnswer::Yes;
    case QMessageBox::No: return PromptAnswer::No;
    case QMessageBox::Cancel: return PromptAnswer::Cancel;
    case QMessageBox::Ok: return PromptAnswer::Ok;
    default:
        // Closed from the title bar.
        return request.buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Cancel;
    }
}

std::unique_ptr<QFileDialog> MakeFileDialog(const FileDialogRequest& request, QFileDialog::AcceptMode mode,
                                            QWidget* owner)
{
    const bool save = mode == QFileDialog::AcceptSave;
    QString start = request.initialDir;
    if (save && !request.fileName.isEmpty())
        start = start.isEmpty() ? request.fileName : start + QLatin1Char('/') + request.fileName;
    auto dialog = std::make_unique<QFileDialog>(owner, request.title, start, TranslateFilter(request.filter));
    dialog->setAcceptMode(mode);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    // The callers ask about replacing a file themselves, in their own words.
    if (save)
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    return dialog;
}

namespace {

QString chosenFile(QFileDialog& dialog)
{
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

} // namespace

QString QtDialogs::openFile(const FileDialogRequest& request)
{
    return chosenFile(*MakeFileDialog(request, QFileDialog::AcceptOpen, ownerWindow()));
}

QString QtDialogs::saveFile(const FileDialogRequest& request)
{
    return chosenFile(*MakeFileDialog(request, QFileDialog::AcceptSave, ownerWindow()));
}

QString QtDialogs::browseFolder(const QString& title)
{
    return QFileDialog::getExistingDirectory(ownerWindow(), title);
}

std::optional<uint32_t> QtDialogs::chooseColor(uint32_t initial)
{
    const QColor start(int(initial & 0xFF), int((initial >> 8) & 0xFF), int((initial >> 16) & 0xFF));
    const QColor c = QColorDialog::getColor(start, ownerWindow());
    if (!c.isValid())
        return std::nullopt;
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

int QtDialogs::runModal(QDialog& dialog)
{
    return dialog.exec();
}

ProcessResult QtProcessRunner::run(const QStringList& argv, const QString& workingDir, const KeepWaiting& keepWaiting)
{
    // A caller that watches is asked often enough that a close is answered
    // at once; one that does not is only looked in on for its error output.
    const int pollMs = keepWaiting ? 50 : 250;
    constexpr int kGraceMs = 500;
    ProcessResult result;
    if (argv.isEmpty())
        return result;
    QProcess process;
    process.setProgram(argv.front());
    process.setArguments(argv.mid(1));
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A tool never outlives the program: killed with it, it writes nothing
    // more where the program's run was (what it left is the dead run's).
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
    process.start();
    if (!process.waitForStarted(-1))
        return result;
    result.started = true;
    // Read as it comes, keeping only the end, so a talkative tool cannot
    // fill the memory; it still reaches the program's own error output.
    constexpr qsizetype kKeptErrorBytes = 8192;
    QByteArray errors;
    const auto take = [&] {
        const QByteArray chunk = process.readAllStandardError();
        if (chunk.isEmpty())
            return;
        std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stderr);
        errors += chunk;
        if (errors.size() > kKeptErrorBytes)
            errors = errors.right(kKeptErrorBytes);
    };
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(pollMs);
        take();
        if (keepWaiting && process.state() != QProcess::NotRunning && !keepWaiting()) {
            result.stopped = true;
            process.terminate();
            if (!process.waitForFinished(kGraceMs)) {
                process.kill();
                process.waitForFinished(-1);
            }
        }
    }
    take();
    result.exitCode = process.exitStatus() == QProcess::NormalExit && !result.stopped ? process.exitCode() : -1;
    result.errors = QString::fromUtf8(errors);
    return result;
}

bool QtShell::open(const QString& pathOrUrl)
{
    const QUrl asUrl(pathOrUrl);
    const bool isWeb = asUrl.scheme().size() > 1;
    if (isWeb)
        return QDesktopServices::openUrl(asUrl);
    // QDesktopServices only tells whether xdg-open started, not whether it
    // found a program for the file, so xdg-open is asked itself.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(pathOrUrl));
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({pathOrUrl});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    if (!process->waitForFinished(openerWaitMs)) {
        // Without a desktop session xdg-open runs the viewer itself: it has
        // found one. It is left running and never destroyed here, since
        // destroying a QProcess ends what it runs.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return true;
    }
    // 0 opened; 3 no program for the file, 4 the program failed, 1 and 2 bad
    // arguments or no such file.
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    delete process;
    return opened;
}

void QtSettingsStore::save(const QString& app, const QString& section, const QString& key,
                           const QString& value)
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, app, app);
    s.setValue(section + QLatin1Char('/') + key, value);
}

QString QtSettingsStore::value(const QString& app, const QString& section, const QString& key,
                               const QString& fallback)
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, app, app);
    return s.value(section + QLatin1Char('/') + key, fallback).toString();
}

bool DropUserInput::eventFilter(QObject*, QEvent* event)
{
    // A modal window opened meanwhile runs a loop of its own and takes input.
    if (QThread::currentThread()->loopLevel() > loopLevel_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::Drop:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

void QtEventPump::pump()
{
    // Excluding user input would hold back the window's close request too
    // (the window system counts it as input), so a run could not be stopped:
    // everything runs, and only what the user clicks or types is dropped.
    DropUserInput filter(QThread::currentThread()->loopLevel());
    qApp->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&filter);
}

QtPlatform::QtPlatform() = default;

Platform QtPlatform::platform()
{
    return Platform{prompt_, dialogs_, processes_, shell_, settings_, system_, events_,
                    QCoreApplication::applicationDirPath()};
}

} // namespace zr
