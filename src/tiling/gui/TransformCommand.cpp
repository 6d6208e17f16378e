// Transform: locks the window, chooses the kind of run, hands it to the
// splitter of the size class (each ends in its KML writer), unlocks.
#include "shell/gui/MainWindow.h"

#include "kml/ProjectKmlPaths.h"
#include "platform/EventPump.h"
#include "platform/Prompt.h"
#include "platform/Shell.h"
#include "shell/PathHelpers.h"
#include "shell/ProjectText.h"
#include "shell/RunError.h"
#include "tiling/slices/SliceSteps.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>

namespace zr {

void MainWindow::lockForRun()
{
    state_.KmlOnlyMode = 0;
    for (QAction* a : {mnuFileOpen, mnuErdas, menopenproj, mnuFileNew, mnuFileClose, mnuFileSave,
                       mnuFileSaveAs})
        setAvailable(a, false);
    for (int i : {1, 2, 3, 4})
        setAvailable(toolbarButton(i), false);
    setAvailable(Command25, false);
    setStatus(QStringLiteral("Processing images please wait..."));
    setAvailable(Command14, false);
    setAvailable(toolbarButton(9), false);
    for (QWidget* w : std::initializer_list<QWidget*>{Command10, Command11, Command12, Command13, Command15,
                                                      Command16, Command17, Command28, Command29, Check6,
                                                      Check2, Check4, Combo2, Check3, Check1})
        setAvailable(w, false);
    setAvailable(mnuToolsOptions, false);
    setAvailable(toolbarButton(12), false);
    platform_.events.pump();
}

void MainWindow::unlockMenus()
{
    setAvailable(mnuToolsOptions, true);
    setAvailable(toolbarButton(12), true);
    for (QAction* a : {mnuFileOpen, mnuErdas, menopenproj, mnuFileNew, mnuFileClose, mnuFileSave,
                       mnuFileSaveAs})
        setAvailable(a, true);
    for (int i : {1, 2, 3, 4})
        setAvailable(toolbarButton(i), true);
}

namespace {

// What a control shows that a run may change; none for a button.
QVariant ValueOf(const QObject* control)
{
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (const auto* check = qobject_cast<const QCheckBox*>(control))
        return check->isChecked();
    if (const auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    if (const auto* list = qobject_cast<const QListWidget*>(control))
        return ListItems(list);
    return QVariant();
}

void SetValue(QObject* control, const QVariant& value)
{
    // As the user left it: no Click handler runs for it.
    const QSignalBlocker quiet(control);
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(value.toString());
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(value.toString());
    else if (auto* check = qobject_cast<QCheckBox*>(control))
        check->setChecked(value.toBool());
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->setEditText(value.toString());
    else if (auto* list = qobject_cast<QListWidget*>(control)) {
        list->clear();
        list->addItems(value.toStringList());
    }
}

} // namespace

MainWindow::WindowState MainWindow::windowState() const
{
    WindowState w{state_, file1Path_, file1Files_, {}};
    const auto add = [&](QObject* control, bool enabled) {
        w.controls.push_back({control, ValueOf(control), control->property("requestedEnabled"), enabled});
    };
    for (QAction* a : findChildren<QAction*>())
        add(a, a->isEnabled());
    // The window's own controls; the status line tells how the run ended.
    for (QWidget* c : findChildren<QWidget*>()) {
        if (c->window() == this && !c->objectName().isEmpty() && c != sbPanel1)
            add(c, !c->testAttribute(Qt::WA_Disabled));
    }
    return w;
}

void MainWindow::restoreWindowState(const WindowState& before)
{
    state_ = before.state;
    file1Path_ = before.file1Path;
    file1Files_ = before.file1Files;
    for (const ControlState& c : before.controls) {
        if (!c.control)
            continue;
        if (c.value.isValid() && ValueOf(c.control) != c.value)
            SetValue(c.control, c.value);
        if (auto* action = qobject_cast<QAction*>(c.control.data()))
            action->setEnabled(c.enabled);
        else if (auto* widget = qobject_cast<QWidget*>(c.control.data()))
            widget->setEnabled(c.enabled);
        c.control->setProperty("requestedEnabled", c.requested);
    }
}

void MainWindow::unlockAfterRun()
{
    setAvailable(Command26, true);
    setAvailable(toolbarButton(6), true);
    unlockMenus();
}

void MainWindow::Command25_Click()
{
    // A run already under way is not entered again from the event loop.
    if (runDepth_ > 0)
        return;
    // The name becomes the names of the run's files and folders.
    if (const auto fault = NameFault(projname->text())) {
        platform_.prompt.message(QStringLiteral("The project name \"%1\" %2: choose another project name. "
                                                "Nothing was transformed.")
                                     .arg(projname->text(), *fault));
        return;
    }
    runTransform();
}

MainWindow::TreeOutcome MainWindow::runTransform()
{
    if (runDepth_ == 0)
        beforeRun_ = windowState();
    ++runDepth_;
    lockForRun();
    bool ended = false;
    TreeOutcome outcome;
    const Guard guard(*this);
    try {
        // The outermost run's files take their places as one change; a run
        // nested in a slicer's is part of it.
        RunScope scope(*this);
        ended = transformDispatch(outcome);
    } catch (const RunError& e) {
        outcome = {QString(), transformFailed(e.number(), e.description())};
        ended = true;
    } catch (const std::bad_alloc&) {
        outcome = {QString(), transformFailed(kErrOutOfMemory, QStringLiteral("Out of memory"))};
        ended = true;
    } catch (const FolderBusy& busy) {
        // Another run writes there: this one ends, told once by the
        // outermost run, which leaves the window as it found it.
        if (guards_ > 1) {
            --runDepth_;
            throw;
        }
        if (beforeRun_)
            restoreWindowState(*std::exchange(beforeRun_, std::nullopt));
        outcome = {QString(), tellBusy(busyText(busy))};
        ended = true;
    } catch (const RunStopped&) {
        // The window was closed: the run around this one stops too, and
        // the outermost closes the window once nothing of the run is left.
        --runDepth_;
        if (runDepth_ > 0)
            throw;
        cutPyramids_.clear();
        close();
        return {};
    }
    // A run nested in a slicer leaves the window locked for the run around it.
    if (!ended && runDepth_ == 1)
        unlockAfterRun();
    // Pyramids cut by a slicer serve only the run they were cut in.
    if (runDepth_ == 1) {
        cutPyramids_.clear();
        beforeRun_.reset();
    }
    --runDepth_;
    // Closed after the run's last safe point: it ended whole, and the window
    // closes now.
    if (runDepth_ == 0 && closeRequested_)
        close();
    return outcome;
}

QString MainWindow::transformFailed(int number, const QString& description)
{
    setStatus(QStringLiteral("..."));
    platform_.events.pump();
    if (number == kErrOutOfMemory) {
        platform_.prompt.message(kOutOfMemoryMessage);
        unlockMenus();
        mnuFileClose_Click();
        return kOutOfMemoryMessage;
    }
    const QString message = RunError(number, description).messageText();
    platform_.prompt.message(message);
    unlockMenus();
    return message;
}

bool MainWindow::transformDispatch(TreeOutcome& outcome)
{
    if (Check6->isChecked())
        return transformPair();
    if (!Projectimage->text().isEmpty() && !Check2->isChecked()) {
        const QString ext = FileExtension(Projectimage->text()).toLower();
        // The decoder slicer goes on into its run only in single-image mode.
        state_.SingleImageMode = 1;
        state_.TilesDirMode = 0;
        state_.MultiDirMode = 0;
        outcome = ext == QLatin1String("sid") || ext == QLatin1String("jp2")
            ? guardedTree([this] { return decodeLargeImage(); })
            : dispatchImage(false);
        return false;
    }
    if (Check2->isChecked() && List2->count() >= 1) {
        state_.SingleImageMode = 0;
        state_.TilesDirMode = 0;
        state_.MultiDirMode = 1;
        Command35_Click();
        platform_.events.pump();
        Command19_Click();
        reportFolderSlicing();
        return false;
    }
    state_.TilesDirMode = 1;
    state_.SingleImageMode = 0;
    state_.MultiDirMode = 0;
    outcome = dispatchFolder();
    return false;
}

QString MainWindow::imageWorkFolder() const
{
    return JoinPath(projdir->text(), imagename->text());
}

MainWindow::TreeOutcome MainWindow::dispatchImage(bool pair)
{
    if (const auto cls = ExactClass(state_.SizeClass4096, state_.SizeClass2048, state_.SizeClass1024)) {
        // The 4096 cutter finds a single image's folder itself, but a pair's
        // images each need theirs.
        PyramidPlace place{imageWorkFolder(), projdir->text()};
        if (*cls == TileClass::Size4096 && !pair)
            place.base.reset();
        return runPyramid(*cls, place, PyramidWork::CutThenKml);
    }
    if (state_.LargeImageMode == 1) {
        Largeimage->setText(Projectimage->text());
        return guardedTree([this] { return sliceLargeImage(); });
    }
    return {};
}

bool MainWindow::dispatchesAsLargeImage() const
{
    return state_.SizeClass4096 != 1 && state_.SizeClass2048 != 1 && state_.SizeClass1024 != 1
        && state_.LargeImageMode == 1;
}

MainWindow::TreeOutcome MainWindow::dispatchFolder()
{
    const auto cls = ExactClass(state_.SizeClass4096, state_.SizeClass2048, state_.SizeClass1024);
    if (folderMixesSizes(tilesdirr->text())) {
        Command34_Click();
    } else if (cls) {
        // A 4096 folder's base was stored when the folder was chosen.
        PyramidPlace place{tilesdirr->text(), tilesdirr->text()};
        if (*cls == TileClass::Size4096)
            place.base.reset();
        return runPyramid(*cls, place, PyramidWork::CutThenKml);
    } else if (state_.LargeImageFlag == 1) {
        Command34_Click();
    }
    return {};
}

bool MainWindow::transformPair()
{
    state_.SingleImageMode = 1;
    state_.TilesDirMode = 0;
    state_.MultiDirMode = 0;
    const QString items[2] = {List1->count() > 0 ? List1->item(0)->text() : QString(),
                              List1->count() > 1 ? List1->item(1)->text() : QString()};
    if (items[0].isEmpty() || items[1].isEmpty())
        return false; // Transform is armed for a pair only with both images
    // Each image's failure is told once, at the end, with what became of the other.
    const bool outerReports = std::exchange(outerRunReports_, true);
    const auto restoreReports = qScopeGuard([this, outerReports] { outerRunReports_ = outerReports; });
    const QString orders[2] = {QStringLiteral("HIGH"), QStringLiteral("LOW")};
    QString roots[2];
    TreeOutcome trees[2];
    bool lowRefused = false;
    for (int i = 0; i < 2; ++i) {
        if (i == 1) {
            // Each image's tree is a run of its own: the HIGH one stands
            // whatever becomes of the LOW one.
            nextPublication();
            platform_.events.pump();
            // A large first image ends in a run over its slice folder; the
            // second image is again a single image.
            state_.SingleImageMode = 1;
            state_.TilesDirMode = 0;
            state_.MultiDirMode = 0;
            tilesdirr->setText(QString());
        }
        Check3->setChecked(false);
        Combo4->setEditText(orders[i]);
        Projectimage->setText(items[i]);
        projdir->setText(GetProjDir(Projectimage->text()));
        if (refuseNonRegularImage(items[i]) || GetImageInfo(items[i]) == 1) {
            if (i == 0) {
                unlockMenus();
                mnuFileClose_Click();
                return true;
            }
            // The HIGH image's tree is told and opened all the same.
            roots[i] = JoinPath(projdir->text(), imagename->text() + QStringLiteral(".kml"));
            trees[i] = {QString(), QStringLiteral("the image could not be read.")};
            lowRefused = true;
            break;
        }
        // The image's own measurement decides, not what the image opened
        // last left behind.
        state_.LargeImageMode = state_.LargeImageFlag == 1 ? 1 : 0;
        roots[i] = dispatchesAsLargeImage()
            ? JoinPath(LargeSliceFolder(projdir->text(), imagename->text()), projname->text() + QStringLiteral(".kml"))
            : JoinPath(projdir->text(), imagename->text() + QStringLiteral(".kml"));
        try {
            trees[i] = dispatchImage(true);
        } catch (const FolderBusy& busy) {
            // The HIGH image's tree, a run of its own, stands: the LOW image
            // is told beside it, as any failure of it is.
            if (i == 0 || !trees[0].written())
                throw;
            trees[i] = {QString(), busyText(busy)};
        }
    }
    stopPoint();
    QStringList told, missing;
    for (int i = 0; i < 2; ++i) {
        const QString image = QStringLiteral("The %1 image '%2'").arg(orders[i], items[i]);
        if (trees[i].written())
            told << image + QStringLiteral(" was transformed, and its KML file '%1' was written.").arg(trees[i].root);
        else if (!trees[i].failure.isEmpty())
            told << image + QStringLiteral(" was not transformed, and no KML file was written for it: ")
                    + trees[i].failure;
        else
            told << image + QStringLiteral(" was cut, but no KML file was written for it.");
        if (!trees[i].written())
            missing << roots[i];
    }
    if (!missing.isEmpty()) {
        setStatus(QStringLiteral("Transformation was not complete: %1 was not written...")
                      .arg(missing.join(QStringLiteral(", "))));
        platform_.prompt.message(told.join(QLatin1Char('\n')));
    }
    // Only a root this run wrote is handed on, the HIGH one first.
    for (int i = 0; i < 2; ++i) {
        if (i == 1)
            platform_.events.pump();
        if (trees[i].written())
            OpenKmlFile(platform_.shell, platform_.prompt, trees[i].root);
    }
    state_.SkipCheck6Click = 0;
    if (lowRefused) {
        // As any refused image of a pair, it ends the project.
        unlockMenus();
        mnuFileClose_Click();
        return true;
    }
    return false;
}

} // namespace zr
