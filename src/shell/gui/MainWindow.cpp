#include "MainWindow.h"

#include "platform/Dialogs.h"
#include "platform/EventPump.h"
#include "platform/NumberText.h"
#include "platform/Prompt.h"
#include "platform/SettingsStore.h"
#include "shell/CommandRunner.h"
#include "shell/MagickEnv.h"
#include "shell/RunError.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QWindow>

namespace zr {

namespace {

constexpr int kWindowWidthTwips = 12000;
constexpr int kWindowHeightTwips = 9000;

// Windows of the program's own carry this property on their top-level widget.
bool isOwnWindow(const QWindow* window)
{
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowHandle() == window)
            return w->property("ownWindow").toBool();
    }
    return false;
}

void fillCombo(QComboBox* combo, const QStringList& items, const QString& text)
{
    combo->clear();
    combo->addItems(items);
    combo->setEditText(text);
}

} // namespace

MainWindow::MainWindow(const Platform& platform, QWidget* parent)
    : QMainWindow(parent), platform_(platform)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Zemora Rire v2.31"));
    buildControls();
    buildMenus();
    buildToolbar();
    buildGdiControls();

    connectHandlers();
    connectWindowCommands();
    connectProjectCommands();
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MainWindow::onFocusWindowChanged);
}

MainWindow::~MainWindow() = default;

void MainWindow::setAvailable(QWidget* control, bool enabled)
{
    control->setProperty("requestedEnabled", enabled);
    control->setEnabled(enabled);
}

void MainWindow::setAvailable(QAction* control, bool enabled)
{
    if (!control)
        return;
    control->setProperty("requestedEnabled", enabled);
    control->setEnabled(enabled);
}

void MainWindow::start()
{
    Form_Load();
}

double MainWindow::screenDpi(Qt::Orientation orientation) const
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return 96.0;
    return orientation == Qt::Horizontal ? s->logicalDotsPerInchX() : s->logicalDotsPerInchY();
}

// A twip is 1/1440 inch.
int MainWindow::twipsToPixelsX(int twips) const
{
    return int(twips * screenDpi(Qt::Horizontal) / 1440.0 + 0.5);
}

int MainWindow::twipsToPixelsY(int twips) const
{
    return int(twips * screenDpi(Qt::Vertical) / 1440.0 + 0.5);
}

int MainWindow::pixelsToTwipsX(int pixels) const
{
    return int(pixels * 1440.0 / screenDpi(Qt::Horizontal) + 0.5);
}

int MainWindow::pixelsToTwipsY(int pixels) const
{
    return int(pixels * 1440.0 / screenDpi(Qt::Vertical) + 0.5);
}

OptionsDialog& MainWindow::frmOptions()
{
    if (!options_)
        options_ = std::make_unique<OptionsDialog>(platform_, optionsSession_, this);
    return *options_;
}

void MainWindow::ShowOptionsModal()
{
    OptionsDialog& dialog = frmOptions();
    platform_.dialogs.runModal(dialog);
    // Whatever closed it (OK, Cancel, the close box), a closed dialog is
    // unloaded; the next reference loads it again from settings.ini.
    options_.reset();
}

void MainWindow::Form_Load()
{
    state_.LargeImageMode = 0;
    state_.PartialEdgeFlag = QStringLiteral("0");
    // The options dialog loads hidden on this first reference; it fills its
    // own drive lists, so they survive its being closed and loaded again.
    frmOptions();
    state_.TilesDirMode = 0;
    state_.SkipCheck6Click = 0;
    state_.MultiDirMode = 0;
    state_.ProjectLoadPending = 0;
    state_.LargeImageFlag = 0;

    const int w = twipsToPixelsX(kWindowWidthTwips);
    const int h = twipsToPixelsY(kWindowHeightTwips);
    // The window may be made smaller, never larger (maximised too).
    setMaximumSize(w, h);
    resize(w, h);
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        move(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2);
    }

    state_.Level1024Path = tilesdirr->text();

    fillCombo(Combo1, {"256x256", "400x400", "512x512", "1024x1024"}, "256x256");
    fillCombo(Combo2, {"GIF", "JPG", "PNG", "TIF"}, "JPG");
    dosave->setText(QStringLiteral("0"));
    fillCombo(Combo4, {"HIGH", "LOW"}, "LOW");
    fillCombo(Combo5, {"100", "90", "75"}, "100");

    loaded_ = true;
    // The window is on screen before the environment step may ask about the
    // scratch folder.
    show();
    set_mag_env_Click();
}

void MainWindow::onFocusWindowChanged(QWindow* focus)
{
    // No window of the program has the focus: another application has it.
    // The window seen last is kept, so coming back from there is no activation.
    if (!focus)
        return;
    if (focus == windowHandle()) {
        const FocusFrom before = lastFocus_;
        lastFocus_ = FocusFrom::Main;
        // The first showing, or the return from another of the program's own
        // windows. Not the return from the dialog the environment step opened
        // itself: that step has just asked, and asking again would loop.
        if (before == FocusFrom::Nothing || before == FocusFrom::OwnWindow)
            Form_Activate();
        return;
    }
    // Message boxes and file, folder and colour pickers are not own windows:
    // closing one hands the focus back without an activation.
    if (isOwnWindow(focus))
        lastFocus_ = inEnvStep_ ? FocusFrom::EnvStepDialog : FocusFrom::OwnWindow;
}

void MainWindow::Form_Activate()
{
    // A run changes nothing of ImageMagick's environment under its workers.
    if (!loaded_ || inEnvStep_ || unloaded_ || runInProgress())
        return;
    set_mag_env_Click();
}

void MainWindow::set_mag_env_Click()
{
    if (inEnvStep_)
        return;
    inEnvStep_ = true;

    // A folder counts only once this step has written its marker: an old
    // marker in a folder that cannot be written any more proves nothing.
    QString written;
    QString temp = frmOptions().tempFolder();
    if (!temp.isEmpty()) {
        if (MarkerWritten(temp))
            written = temp;
    } else {
        platform_.prompt.message(kScratchFolderMessage);
        ShowOptionsModal();
    }
    temp = frmOptions().tempFolder();
    if (temp.isEmpty() || (temp != written && !MarkerWritten(temp))) {
        platform_.prompt.message(kScratchFolderMessage);
        ShowOptionsModal();
    } else {
        SetMagickTmpDir(temp);
    }
    OptionsDialog& options = frmOptions();
    SetMagickDiskLimit(DiskLimitValue(options.diskLimitText()));
    SetMagickMemoryLimit(MemoryLimitValue(options.memoryLimitText()));
    SetMagickMapLimit(kMapLimitValue);

    inEnvStep_ = false;
}

void MainWindow::Form_Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    // Every other window of the program goes first.
    options_.reset();
    if (imgeview_)
        imgeview_->close();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != this && w->isVisible())
            w->close();
    }
    if (!isMinimized()) {
        const QRect g = geometry();
        const QString app = kAppTitle;
        const QString section = QStringLiteral("Settings");
        platform_.settings.save(app, section, QStringLiteral("MainLeft"), NumberText(pixelsToTwipsX(g.left())));
        platform_.settings.save(app, section, QStringLiteral("MainTop"), NumberText(pixelsToTwipsY(g.top())));
        platform_.settings.save(app, section, QStringLiteral("MainWidth"),
                                NumberText(pixelsToTwipsX(g.width())));
        platform_.settings.save(app, section, QStringLiteral("MainHeight"),
                                NumberText(pixelsToTwipsY(g.height())));
    }
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A run under way stops at its next safe point; Transform closes the
    // window again once the run has unwound.
    if (runDepth_ > 0) {
        closeRequested_ = true;
        setStatus(kStoppingStatus);
        event->ignore();
        return;
    }
    // Otherwise closing always ends the program.
    Form_Unload();
    event->accept();
}

void MainWindow::mnuFileExit_Click()
{
    close();
}

void MainWindow::mnuToolsOptions_Click()
{
    ShowOptionsModal();
}

void MainWindow::tbToolBar_ButtonClick(const QString& key)
{
    if (key == QLatin1String("New"))
        mnuFileClose_Click();
    else if (key == QLatin1String("Open"))
        mnuFileOpen_Click();
    else if (key == QLatin1String("Save"))
        mnuFileSave_Click();
    else if (key == QLatin1String("googleearth"))
        Command26_Click();
    else if (key == QLatin1String("kmlpat"))
        Command24_Click();
    else if (key == QLatin1String("tiless"))
        Command14_Click();
    else if (key == QLatin1String("Exit"))
        mnuFileExit_Click();
    else if (key == QLatin1String("Properties"))
        ShowOptionsModal();
    else if (key == QLatin1String("openproject"))
        menopenproj_Click();
    else if (key == QLatin1String("Help"))
        mnuHelpContents_Click();
    // "Start", and any key not above, does nothing.
}

ProcessResult MainWindow::ExecCmd(const QStringList& argv, const QString& workingDir)
{
    return zr::ExecCmd(platform_.processes, argv, workingDir);
}

QString MainWindow::busyText(const FolderBusy& busy) const
{
    const Publication* run = publication_ ? publication_.get() : endedRun_.get();
    return run ? run->folderBusyText(busy.folder) : busy.text();
}

QString MainWindow::tellBusy(const QString& text)
{
    setStatus(QStringLiteral("Transformation was not complete: another run is writing its folder..."));
    platform_.prompt.message(text);
    return text;
}

QString MainWindow::runGuarded(const std::function<void()>& body)
{
    const Guard guard(*this);
    try {
        body();
    } catch (const RunError& e) {
        // A run under way has failed: what it replaced goes back first.
        if (publication_)
            publication_->fail();
        return StandardErrorHandler(e.number(), e.description());
    } catch (const std::bad_alloc&) {
        if (publication_)
            publication_->fail();
        return StandardErrorHandler(kErrOutOfMemory, QStringLiteral("Out of memory"));
    } catch (const FolderBusy& busy) {
        // The whole run ends where it met the other run's folder; the
        // outermost guard tells it, once.
        if (guards_ > 1)
            throw;
        return tellBusy(busyText(busy));
    }
    return QString();
}

QString MainWindow::StandardErrorHandler(int number, const QString& description)
{
    setStatus(QStringLiteral("..."));
    platform_.events.pump();
    if (number == kErrOutOfMemory) {
        platform_.prompt.message(kOutOfMemoryMessage);
        mnuFileClose_Click();
        return kOutOfMemoryMessage;
    }
    const QString message = RunError(number, description).messageText();
    platform_.prompt.message(message);
    return message;
}

void MainWindow::setStatus(const QString& text)
{
    // While a run stops, the status says so whatever the run still reports.
    if (closeRequested_)
        sbPanel1->setText(publication_ && publication_->finishing() ? kFinishingStatus : kStoppingStatus);
    else
        sbPanel1->setText(text);
}

void MainWindow::stopPoint()
{
    if (publication().stopNow())
        throw RunStopped{};
}

std::unique_ptr<Publication> MainWindow::newPublication()
{
    auto run = std::make_unique<Publication>();
    run->setCloseSource([this] { return closeRequested_; });
    return run;
}

Publication& MainWindow::publication()
{
    if (!publication_)
        publication_ = newPublication();
    return *publication_;
}

void MainWindow::failRun()
{
    publication().fail();
}

void MainWindow::nextPublication()
{
    if (publication_)
        finishTelling(*publication_, Publication::End::Done);
    publication_ = newPublication();
}

void MainWindow::finishTelling(Publication& run, Publication::End end)
{
    const size_t before = run.notRestoredCount();
    run.finish(end);
    const QString text = run.endText(before);
    if (!text.isEmpty())
        platform_.prompt.message(text);
}

MainWindow::RunScope::RunScope(MainWindow& w)
    : w_(w), owner_(!w.publication_), exceptions_(std::uncaught_exceptions())
{
    if (owner_) {
        w_.publication_ = w_.newPublication();
        w_.endedRun_.reset();
        w_.earlierTold_.clear();
    }
}

MainWindow::RunScope::~RunScope()
{
    if (!owner_ || !w_.publication_)
        return;
    std::unique_ptr<Publication> run = std::move(w_.publication_);
    const bool unwinding = std::uncaught_exceptions() > exceptions_;
    try {
        // A close that stops the run puts everything back as it was before
        // it; anything else that ends it early is a failed run.
        if (unwinding && run->closeRequested()) {
            w_.finishTelling(*run, Publication::End::Stopped);
        } else {
            if (unwinding)
                run->fail();
            w_.finishTelling(*run, Publication::End::Done);
        }
        // The message of what ended it comes after it: it tells from the
        // run's record what the run had put in place.
        if (unwinding)
            w_.endedRun_ = std::move(run);
    } catch (...) {
        // The message could not be shown; the files are as finish left them.
    }
}

QString MainWindow::statusText() const
{
    return sbPanel1->text();
}

void MainWindow::disableRunCommands()
{
    setAvailable(Command25, false);
    setAvailable(Command26, false);
    setAvailable(toolbarButton(6), false);
}

} // namespace zr
