/*
 * Exercises MainWindow through a test::FakeMachine platform whose prompt queue, modal-dialog
 * scripts, picker answers, settings store and event pump let each test script the user's answers
 * and then inspect what the window asked. Most tests first write usable settings into the
 * machine's program directory, then construct and start() the window. start() loads the hidden
 * options dialog, runs the ImageMagick environment step and asks for the scratch folder when that
 * step cannot use it. Tests then call click handlers directly or toggle widgets, and assert on
 * widget state, ProjectState fields, environment variables and the machine's records of prompts,
 * dialogs and settings writes. Answers queued with prompt.expect, modalScripts or the picker
 * answer lists must be in place before the call that consumes them.
 */
#include "shell/gui/MainWindow.h"
#include "shell/gui/ColorSwatch.h"
#include "support/IntakeFixtures.h"
#include "support/WindowFixture.h"
#include "support/WindowFocus.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

namespace zr {
namespace {

// Exact text of the scratch-folder question; prompt.expect compares it character for character, so
// any change here must match the window's wording.
const QString kScratchMessage = QStringLiteral(
    "TEMP Scratch Folder is not set or does not exists, this folder is neccassary to cache images "
    "for processing. please set these parameters in the Options windows");

// Gathers the combo's item texts in index order so a whole item list can be checked with one
// EXPECT_EQ; an empty combo gives an empty list.
QStringList items(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Same as the combo version, for list widgets; item(i) is valid for every i below count().
QStringList items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The user meets a modal dialog for real and closes it; the focus goes back to
// the window under it, as a window manager hands it back.
std::function<int(QDialog&)> closedByTheUser(QWidget* under)
{
    // The script returns 0, the value of a rejected dialog. It keeps a raw pointer to `under`, so
    // that window must outlive every queued script.
    return [under](QDialog& d) {
        EXPECT_TRUE(test::FocusWindow(&d));
        d.reject();
        // Focus is handed back only to a visible window, because a window that is not shown cannot
        // take focus and the expectation would fail.
        if (under->isVisible())
            EXPECT_TRUE(test::FocusWindow(under));
        return 0;
    };
}

// Writes a settings.ini whose scratch folder is tempFolder, so start() finds a usable folder and
// asks nothing.
void writeSettings(const QString& programDir, const QString& tempFolder)
{
    test::WriteUsableSettings(programDir, tempFolder);
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test uses the scratch directory as a real folder, so a failed creation stops the
        // test here.
        ASSERT_TRUE(scratch.isValid());
        // Free space is in bytes: 50ull << 30 is 50 GiB for "/" and 200ull << 30 is 200 GiB for
        // "/data". These two volumes are what the options dialog's drive combos are expected to
        // list.
        machine.system.volumes = {"/", "/data"};
        machine.system.free = {{"/", 50ull << 30}, {"/data", 200ull << 30}};
    }

    // Tests that must queue prompts or dialog scripts before start() runs construct the window
    // themselves instead of calling this.
    std::unique_ptr<MainWindow> startWindow()
    {
        auto w = std::make_unique<MainWindow>(machine.platform());
        w->start();
        return w;
    }

    // Shared by the window and the test. Prompts, dialogs, settings and events recorded here are
    // what the assertions read back.
    test::FakeMachine machine;
    // Removed with its contents when the fixture is destroyed, so every test gets a fresh, empty
    // scratch folder.
    QTemporaryDir scratch;
};

TEST_F(MainWindowTest, StartsWithItsCaptionDefaultsAndTheOptionsLoadedHidden)
{
    // Settings are written before start(), so the scratch check passes and neither a prompt nor a
    // modal dialog appears.
    writeSettings(machine.programDir(), scratch.path());
    auto w = startWindow();

    EXPECT_EQ(w->windowTitle(), "Zemora Rire v2.31");
    EXPECT_EQ(w->Frame1->title(), " Project Settings");
    EXPECT_EQ(w->Frame2->title(), " Project Properties ");
    EXPECT_EQ(w->Frame3->title(), "Google Earth Settings ");
    EXPECT_EQ(w->Frame4->title(), " Process ");

    EXPECT_EQ(items(w->Combo1), QStringList({"256x256", "400x400", "512x512", "1024x1024"}));
    EXPECT_EQ(items(w->Combo2), QStringList({"GIF", "JPG", "PNG", "TIF"}));
    EXPECT_EQ(items(w->Combo4), QStringList({"HIGH", "LOW"}));
    EXPECT_EQ(items(w->Combo5), QStringList({"100", "90", "75"}));
    EXPECT_EQ(w->Combo1->currentText(), "256x256");
    EXPECT_EQ(w->Combo2->currentText(), "JPG");
    EXPECT_EQ(w->Combo4->currentText(), "LOW");
    EXPECT_EQ(w->Combo5->currentText(), "100");
    EXPECT_EQ(w->projname->text(), "Default");
    EXPECT_EQ(w->dosave->text(), "0");
    EXPECT_EQ(w->fileext->text(), "jpg");
    EXPECT_EQ(w->tilescount->text(), "0");
    // PartialEdgeFlag is compared as text: "0", not the number 0.
    EXPECT_EQ(w->state().PartialEdgeFlag, "0");
    // objectName is streamed into the failure message so a failing loop names the widget.
    for (QCheckBox* c : {w->Check1, w->Check2, w->Check3, w->Check4, w->Check5, w->Check6})
        EXPECT_FALSE(c->isChecked()) << c->objectName().toStdString();
    for (QPushButton* b : {w->Command25, w->Command26, w->Command30, w->Command11, w->Command12,
                           w->Command13, w->Command15, w->Command16, w->Command17, w->Command28})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    for (QPushButton* b : {w->Command10, w->Command14, w->Command29})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(w->Command23->isEnabled());
    EXPECT_TRUE(w->Command24->isEnabled());
    EXPECT_FALSE(w->Text11->isEnabled());
    // set_mag_env is a hidden button, yet its click handler can still be called directly, as a
    // later test does.
    EXPECT_FALSE(w->set_mag_env->isVisible());
    EXPECT_EQ(w->statusText(), "Status...");

    // The options dialog was loaded (its load step ran) but not shown, and
    // holds the machine's volumes.
    ASSERT_TRUE(w->optionsLoaded());
    EXPECT_FALSE(w->frmOptions().isVisible());
    EXPECT_EQ(w->frmOptions().tempFolder(), scratch.path());
    EXPECT_EQ(items(w->frmOptions().Combo5), QStringList({"/", "/data"}));
    EXPECT_EQ(items(w->frmOptions().Combo3), QStringList({"/", "/data"}));
    EXPECT_TRUE(machine.dialogs.modalShown.isEmpty());
    EXPECT_TRUE(machine.prompt.shown.empty());

    // 12000 x 9000 twips at 96 dpi, and never larger.
    EXPECT_EQ(w->maximumSize(), QSize(800, 600));
    // Besides the maximum, the size the window actually takes after start() must already fit
    // within 800 x 600.
    EXPECT_LE(w->width(), 800);
    EXPECT_LE(w->height(), 600);

    // The environment step handed the scratch folder and limits to ImageMagick.
    EXPECT_EQ(QString::fromLocal8Bit(qgetenv("MAGICK_TMPDIR")), scratch.path());
    EXPECT_EQ(qgetenv("MAGICK_MEMORY_LIMIT"), "1024MiB");
    EXPECT_EQ(qgetenv("MAGICK_MAP_LIMIT"), "4096MiB");
    // start() writes a temp.dir marker into the scratch folder. A later test shows that a folder
    // whose marker cannot be rewritten is refused.
    EXPECT_TRUE(QFile::exists(scratch.filePath("temp.dir")));
}

TEST_F(MainWindowTest, MenusAndToolbarStandInTheirOrderWithUnbuiltCommandsDisabled)
{
    writeSettings(machine.programDir(), scratch.path());
    auto w = startWindow();
    // One key per toolbar position, with nullptr for a separator; entry i belongs to
    // toolbarButton(i + 1), so toolbar buttons are numbered from 1.
    const char* keys[] = {"New", "Open", "openproject", "Save", nullptr, "googleearth", nullptr,
                          "kmlpat", "tiless", "Exit", "Start", "Properties", "Help", nullptr};
    for (int i = 0; i < 14; ++i) {
        QAction* a = w->toolbarButton(i + 1);
        ASSERT_NE(a, nullptr);
        if (!keys[i])
            EXPECT_TRUE(a->isSeparator()) << i + 1;
        else
            EXPECT_EQ(a->data().toString().toStdString(), keys[i]);
    }
    EXPECT_EQ(w->mnuFileOpen->text(), "&Open Image...");
    EXPECT_EQ(w->mnuHelpAbout->text(), "&About ");
    // Load in GoogleEarth's button starts off with the command; the rest are offered.
    EXPECT_FALSE(w->toolbarButton(6)->isEnabled());
    // Every one of these must be enabled straight after start(); toolbar buttons 5, 7 and 14 are
    // separators, and 10 and 11 are not checked here.
    for (QAction* a : {w->mnuFileNew, w->mnuFileOpen, w->mnuErdas, w->menopenproj, w->mnuFileClose,
                       w->mnuFileSave, w->mnuFileSaveAs, w->mnuFileExit, w->mnuToolsOptions,
                       w->mnuViewmenfittscreen, w->mnuHelpContents, w->men_home, w->mnuHelpmesupport,
                       w->mnuHelpAbout, w->toolbarButton(1), w->toolbarButton(2), w->toolbarButton(3),
                       w->toolbarButton(4), w->toolbarButton(8), w->toolbarButton(9),
                       w->toolbarButton(12), w->toolbarButton(13)})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    // Switched off in the design.
    for (QAction* a : {w->mnuFileSaveAll, w->mn1, w->mnuEditCut, w->mnuEditCopy, w->mnuEditPaste})
        EXPECT_FALSE(a->isEnabled());
}

TEST_F(MainWindowTest, MissingScratchFolderAsksTwiceThenLetsTheUserGo)
{
    // No settings.ini: no scratch folder.
    auto w = std::make_unique<MainWindow>(machine.platform());
    // Two expectations because the step asks twice in one activation and then gives up; a third
    // question would find nothing queued.
    machine.prompt.expect(kScratchMessage);
    machine.prompt.expect(kScratchMessage);
    // The user meets the dialog and closes it without choosing.
    for (int i = 0; i < 2; ++i)
        machine.dialogs.modalScripts.push_back(closedByTheUser(w.get()));
    // A known earlier value shows whether the failed step leaves MAGICK_TMPDIR alone.
    qputenv("MAGICK_TMPDIR", "/previous");
    w->start();
    // The window comes up and takes the focus back from the dialog the step
    // opened: that is no reason to ask a third time.
    ASSERT_TRUE(test::FocusWindow(w.get()));
    EXPECT_TRUE(machine.prompt.allConsumed());
    EXPECT_EQ(machine.prompt.shown.size(), 2u);
    EXPECT_EQ(machine.dialogs.modalShown, QStringList({"frmOptions", "frmOptions"}));
    // The folder failed: MAGICK_TMPDIR keeps what it had, the limits are set.
    EXPECT_EQ(qgetenv("MAGICK_TMPDIR"), "/previous");
    // Only the unit suffix of the disk limit is checked, not its number.
    EXPECT_EQ(qgetenv("MAGICK_DISK_LIMIT").right(3), "GiB");
    EXPECT_EQ(qgetenv("MAGICK_MAP_LIMIT"), "4096MiB");

    // Coming back from the options dialog the user opened is an activation:
    // the step asks again, twice, and then lets the user go again.
    for (int i = 0; i < 3; ++i)
        machine.dialogs.modalScripts.push_back(closedByTheUser(w.get()));
    machine.prompt.expect(kScratchMessage);
    machine.prompt.expect(kScratchMessage);
    w->mnuToolsOptions_Click();
    ASSERT_TRUE(test::FocusWindow(w.get()));
    EXPECT_TRUE(machine.prompt.allConsumed());
    // 2 dialogs from start() plus 3 from the menu visit gives 5.
    EXPECT_EQ(machine.dialogs.modalShown.size(), 5);
    // Every queued script was used, so no dialog was left unanswered or shown beyond those
    // expected.
    EXPECT_TRUE(machine.dialogs.modalScripts.empty());
    // The window can still be closed.
    EXPECT_TRUE(w->close());
}

TEST_F(MainWindowTest, TheWindowIsOnScreenBeforeTheFirstQuestion)
{
    // No settings.ini: the first start asks for the scratch folder.
    auto w = std::make_unique<MainWindow>(machine.platform());
    // Records, at each question and at each dialog, whether the main window was already visible.
    std::vector<bool> visibleAtPrompt, visibleAtDialog;
    machine.prompt.onShow = [&](const PromptRequest&) { visibleAtPrompt.push_back(w->isVisible()); };
    machine.prompt.expect(kScratchMessage);
    machine.prompt.expect(kScratchMessage);
    for (int i = 0; i < 2; ++i) {
        // The init-capture keeps a copy of the closing script; w and visibleAtDialog are captured
        // by reference and stay alive because start() runs the scripts before returning.
        machine.dialogs.modalScripts.push_back([&, close = closedByTheUser(w.get())](QDialog& d) {
            visibleAtDialog.push_back(w->isVisible());
            return close(d);
        });
    }
    w->start();
    // Both questions of the start, each with the main window behind it.
    EXPECT_TRUE(machine.prompt.allConsumed());
    EXPECT_EQ(visibleAtPrompt, std::vector<bool>({true, true}));
    EXPECT_EQ(visibleAtDialog, std::vector<bool>({true, true}));
    ASSERT_TRUE(test::FocusWindow(w.get()));
    EXPECT_EQ(machine.prompt.shown.size(), 2u);
}

TEST_F(MainWindowTest, OnlyTheProgramsOwnWindowsActivateTheMainWindow)
{
    writeSettings(machine.programDir(), scratch.path());
    auto w = startWindow();
    ASSERT_TRUE(test::FocusWindow(w.get()));
    const QString picture = test::MakeImage(scratch.filePath("p.png"), 32, 32);
    // Gives the window focus, which takes focus from the main window, then closes it.
    const auto focusAndClose = [](QWidget* window) {
        EXPECT_TRUE(test::FocusWindow(window));
        window->close();
    };
    // Opens a preview of the picture and returns the viewer the window now holds.
    const auto preview = [&] {
        w->ShowImagePreview(picture);
        return w->imageViewer();
    };

    // Each case takes focus away from the main window in one way, and says whether the later
    // return of focus counts as an activation.
    const struct {
        const char* source;
        std::function<void()> visit; // takes the focus away from the main window
        bool activates;
    } cases[] = {
        {"options dialog",
         [&] {
             machine.dialogs.modalScripts.push_back(closedByTheUser(w.get()));
             w->mnuToolsOptions_Click();
         },
         true},
        {"image preview", [&] { focusAndClose(preview()); }, true},
        {"image preview left open", [&] { EXPECT_TRUE(test::FocusWindow(preview())); }, true},
        {"message box",
         [&] {
             QMessageBox box(QMessageBox::Information, "Zemora Rire", "text", QMessageBox::Ok, w.get());
             focusAndClose(&box);
         },
         false},
        {"file picker",
         [&] {
             QFileDialog picker(w.get());
             picker.setOption(QFileDialog::DontUseNativeDialog);
             focusAndClose(&picker);
         },
         false},
        {"folder picker",
         [&] {
             QFileDialog picker(w.get());
             picker.setOption(QFileDialog::DontUseNativeDialog);
             picker.setFileMode(QFileDialog::Directory);
             focusAndClose(&picker);
         },
         false},
        {"colour picker",
         [&] {
             QColorDialog picker(w.get());
             picker.setOption(QColorDialog::DontUseNativeDialog);
             focusAndClose(&picker);
         },
         false},
        {"another application's window",
         [&] {
             // A bare QWindow with no widget parent is outside the program's own windows.
             QWindow other;
             EXPECT_TRUE(test::FocusWindow(&other));
             other.close();
         },
         false},
        {"image preview during a run",
         [&] {
             QWidget* viewer = preview();
             bool visited = false;
             // onPump can fire many times during the run; visited limits the focus switch to the
             // first pump.
             machine.events.onPump = [&] {
                 if (visited)
                     return;
                 visited = true;
                 ASSERT_TRUE(w->runInProgress());
                 EXPECT_TRUE(test::FocusWindow(viewer));
                 EXPECT_TRUE(test::FocusWindow(w.get()));
             };
             w->Command25_Click();
             // Cleared so later cases and teardown are not affected by this hook.
             machine.events.onPump = nullptr;
             EXPECT_TRUE(visited);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // The environment step sets the map limit whatever else it finds.
        qputenv("MAGICK_MAP_LIMIT", "untouched");
        c.visit();
        // Giving focus back to the main window is what may trigger the activation this case
        // checks.
        ASSERT_TRUE(test::FocusWindow(w.get()));
        EXPECT_EQ(qgetenv("MAGICK_MAP_LIMIT"), c.activates ? "4096MiB" : "untouched");
        // Closes any preview left open so the next case starts with no viewer.
        if (w->imageViewer())
            w->imageViewer()->close();
    }
    // The settings are usable, so no activation may ask anything; the joined texts name any
    // unexpected question on failure.
    EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
}

TEST_F(MainWindowTest, AScratchFolderWhoseMarkerCannotBeRewrittenIsRefused)
{
    writeSettings(machine.programDir(), scratch.path());
    auto w = startWindow();
    // An old temp.dir that stands there but can no longer be written.
    QTemporaryDir stale;
    // A symbolic link to a read-only system file: temp.dir exists, and isFile() follows the link,
    // yet it cannot be opened for writing.
    ASSERT_TRUE(QFile::link("/proc/version", stale.filePath("temp.dir")));
    ASSERT_TRUE(QFileInfo(stale.filePath("temp.dir")).isFile());
    // Points the options dialog's folder label at the stale directory, which the step then checks
    // instead of the scratch folder.
    w->frmOptions().Label16->setText(stale.path());
    qputenv("MAGICK_TMPDIR", "/previous");
    machine.prompt.expect(kScratchMessage);
    // Exactly one question and one options dialog are expected, and MAGICK_TMPDIR keeps its
    // earlier value.
    w->set_mag_env_Click();
    EXPECT_TRUE(machine.prompt.allConsumed());
    EXPECT_EQ(machine.dialogs.modalShown, QStringList({"frmOptions"}));
    EXPECT_EQ(qgetenv("MAGICK_TMPDIR"), "/previous");
}

TEST_F(MainWindowTest, ThePairButtonsFollowThePairBoxAfterNew)
{
    writeSettings(machine.programDir(), scratch.path());
    auto w = startWindow();
    for (const bool pair : {true, false}) {
        SCOPED_TRACE(pair);
        // SkipCheck6Click is raised around the change so Check6's handler stays quiet and asks
        // nothing.
        w->state().SkipCheck6Click = 1;
        w->Check6->setChecked(pair);
        w->state().SkipCheck6Click = 0;
        // As a run leaves them: locked whatever the box holds.
        for (QPushButton* b : {w->Command11, w->Command12, w->Command13})
            w->setAvailable(b, !pair);
        w->mnuFileNew->trigger();
        EXPECT_EQ(w->Check6->isChecked(), pair);
        for (QPushButton* b : {w->Command11, w->Command12, w->Command13})
            EXPECT_EQ(b->isEnabled(), pair) << b->objectName().toStdString();
    }
    EXPECT_TRUE(machine.prompt.shown.empty());
}

TEST_F(MainWindowTest, ScratchFolderChosenInTheDialogEndsTheQuestions)
{
    auto w = std::make_unique<MainWindow>(machine.platform());
    machine.prompt.expect(kScratchMessage);
    machine.dialogs.folderAnswers.push_back(scratch.path());
    // The script presses the folder button, which takes the queued folder answer, then OK. It
    // returns the dialog's own result.
    machine.dialogs.modalScripts.push_back([&](QDialog& d) {
        auto& options = static_cast<OptionsDialog&>(d);
        options.Command1_Click();
        options.cmdOK_Click();
        return int(options.result());
    });
    w->start();
    EXPECT_TRUE(machine.prompt.allConsumed());
    EXPECT_EQ(machine.prompt.shown.size(), 1u);
    EXPECT_EQ(QString::fromLocal8Bit(qgetenv("MAGICK_TMPDIR")), scratch.path());
    // The choice was saved: line 8 of settings.ini.
    QFile ini(machine.programDir() + "/settings.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // Splitting on '\n' makes lines[7] the eighth line of the file.
    const QList<QByteArray> lines = ini.readAll().split('\n');
    ASSERT_GE(lines.size(), 8);
    // encodeName turns the path into the same bytes the file holds, so the comparison is on bytes.
    EXPECT_EQ(lines[7].trimmed(), QFile::encodeName(scratch.path()));
    // A later activation finds the folder and asks nothing.
    w->Form_Activate();
    EXPECT_EQ(machine.prompt.shown.size(), 1u);
}

TEST_F(MainWindowTest, OptionsDialogIsUnloadedWhenClosedAndLoadsItsDrivesAgain)
{
    writeSettings(machine.programDir(), scratch.path());
    auto w = startWindow();
    machine.dialogs.modalScripts.push_back([&](QDialog& d) {
        // Cancel closes the dialog, which unloads it.
        static_cast<OptionsDialog&>(d).cmdCancel_Click();
        return 0;
    });
    w->mnuToolsOptions_Click();
    EXPECT_FALSE(w->optionsLoaded());
    // After the unload, the dialog reached through frmOptions() again lists both volumes.
    EXPECT_EQ(items(w->frmOptions().Combo5), QStringList({"/", "/data"}));
}

TEST_F(MainWindowTest, UnloadWritesThePlacementUnlessMinimised)
{
    writeSettings(machine.programDir(), scratch.path());
    {
        auto w = startWindow();
        w->close();
        // The four placement keys are written in this order on close.
        EXPECT_EQ(machine.settings.writes,
                  QStringList({"Zemora Rire/Settings/MainLeft", "Zemora Rire/Settings/MainTop",
                               "Zemora Rire/Settings/MainWidth", "Zemora Rire/Settings/MainHeight"}));
        // The width is stored in twips, 15 per pixel at 96 dpi: an 800-pixel width is stored as
        // "12000".
        EXPECT_EQ(machine.settings.values.value("Zemora Rire/Settings/MainWidth"),
                  QString::number(w->width() * 15));
    }
    machine.settings.writes.clear();
    auto w = startWindow();
    // A minimised window writes none of the placement keys on close.
    w->showMinimized();
    w->close();
    EXPECT_TRUE(machine.settings.writes.isEmpty());
}

// A window as a project leaves it: everything the reset touches and
// everything it must keep set away from its defaults.
void dirty(MainWindow& w)
{
    w.state().SkipCheck6Click = 1; // so ticking Check6 below stays quiet
    w.Check6->setChecked(true);
    w.Check2->setChecked(true);
    w.List2->addItem("/tiles/a");
    w.List1->addItem("/hi/high.jpg");
    w.List3->addItem("/hi");
    w.List4->addItem("/cls/A");
    w.Check1->setChecked(true);
    w.Check3->setChecked(true);
    w.Check4->setChecked(true); // format becomes PNG, combo locked
    w.Check5->setChecked(true);
    w.tilesdirr->setText("/tiles");
    w.Projectimage->setText("/img/area.jpg");
    w.projname->setText("Survey");
    for (QLabel* l : {w.Projectfilename, w.projdir, w.kmlpath, w.Largeimage, w.Label1, w.Label2,
                      w.Label3, w.Label4})
        l->setText("x");
    w.Label5->setText("True");
    w.imagename->setText("area");
    w.tilescount->setText("3");
    w.Text11->setText("http://example.test/t");
    w.pathtogoogle->setText("/usr/bin/viewer");
    w.dosave->setText("1");
    w.Combo1->setEditText("512x512");
    w.Combo4->setEditText("HIGH");
    w.Combo5->setEditText("75");
    // 0xFF00FF has equal first and last bytes, so its text reads RGB(255, 0, 255) in either byte
    // order.
    SetSwatchColor(w.Label25, 0xFF00FF);
    w.Label26->setText("RGB(255, 0, 255)");
    w.setStatus("KML files were written successfully...");
    // Disables controls that the reset must enable again, so the checks after the reset prove it
    // did.
    for (QWidget* c : std::initializer_list<QWidget*>{w.Check1, w.Check2, w.Check3, w.Check6, w.Command10,
                                                      w.Command14, w.Command29})
        c->setEnabled(false);
    w.mnuToolsOptions->setEnabled(false);
    w.toolbarButton(12)->setEnabled(false);
    ProjectState& s = w.state();
    // Chained assignment gives every path field the same value, so each must be cleared for the
    // checks to pass.
    s.Level4096Path = s.Level2048Path = s.Level1024Path = s.Sgroup1Path = s.Sgroup2Path = "/p";
    s.Level2048Href = s.Level1024Href = s.Sgroup1Href = s.Sgroup2Href = "p";
    s.Level4096Name = s.Level2048Name = s.Level1024Name = s.SlicePattern = s.ResultKmlPath = "n";
    s.PieceSize = s.SliceSize = 1024;
    s.TilesDirMode = s.MultiDirMode = s.SizeClass4096 = s.SizeClass2048 = s.SizeClass1024 = 1;
    s.KmlOnlyMode = s.SingleImageMode = s.LargeImageMode = 1;
    s.LargeImageFlag = 1;
    s.PartialEdgeFlag = "1";
    s.ProjectLoadPending = 1;
    s.BoundsWest = 10.0;
    s.BoundsNorth = 45.0;
    s.ImgWidth = 4096;
}

TEST_F(MainWindowTest, CloseResetsTheProjectAndKeepsTheUsersOptions)
{
    writeSettings(machine.programDir(), scratch.path());
    auto w = startWindow();
    dirty(*w);
    w->mnuFileClose_Click();
    const ProjectState& s = w->state();

    // Cleared.
    EXPECT_EQ(w->List1->count() + w->List2->count() + w->List3->count(), 0);
    EXPECT_FALSE(w->Check2->isChecked());
    EXPECT_FALSE(w->Check5->isChecked());
    EXPECT_FALSE(w->Check4->isChecked());
    // List2 being disabled shows that unticking Check2 ran its handler during the reset, not just
    // the box change.
    EXPECT_FALSE(w->List2->isEnabled()); // Check2's handler ran
    for (QLabel* l : {w->tilesdirr, w->Projectimage, w->Projectfilename, w->projdir, w->kmlpath,
                      w->Largeimage, w->Label1, w->Label2, w->Label3, w->Label4})
        EXPECT_TRUE(l->text().isEmpty()) << l->objectName().toStdString();
    EXPECT_EQ(w->projname->text(), "Default");
    EXPECT_EQ(w->statusText(), "Status...");
    EXPECT_EQ(w->Combo1->currentText(), "256x256");
    EXPECT_EQ(w->Combo4->currentText(), "LOW");
    EXPECT_EQ(w->Combo5->currentText(), "100");
    // The swatch and its text go back to black together.
    EXPECT_EQ(SwatchColor(w->Label25), 0u);
    EXPECT_EQ(w->Label26->text(), "RGB(0, 0, 0)");
    for (const QString* t : {&s.Level4096Path, &s.Level2048Path, &s.Level1024Path, &s.Sgroup1Path,
                             &s.Sgroup2Path, &s.Level2048Href, &s.Level1024Href, &s.Sgroup1Href,
                             &s.Sgroup2Href, &s.Level4096Name, &s.Level2048Name, &s.Level1024Name,
                             &s.SlicePattern, &s.ResultKmlPath})
        EXPECT_TRUE(t->isEmpty());
    EXPECT_EQ(s.PartialEdgeFlag, "0");
    // These state fields are read as float; each must be back to zero.
    for (float f : {s.SkipCheck6Click, s.TilesDirMode, s.MultiDirMode, s.SizeClass4096, s.SizeClass2048,
                    s.SizeClass1024, s.KmlOnlyMode, s.SingleImageMode, s.LargeImageMode})
        EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(s.LargeImageFlag, 0);
    EXPECT_EQ(s.PieceSize, 0);
    EXPECT_EQ(s.SliceSize, 0);

    // Run commands off, options and pickers offered again.
    EXPECT_FALSE(w->Command25->isEnabled());
    EXPECT_FALSE(w->Command26->isEnabled());
    EXPECT_FALSE(w->Command30->isEnabled());
    EXPECT_FALSE(w->toolbarButton(6)->isEnabled());
    for (QWidget* c : std::initializer_list<QWidget*>{w->Check6, w->Check2, w->Check4, w->Combo2,
                                                      w->Check3, w->Check1})
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    EXPECT_TRUE(w->mnuToolsOptions->isEnabled());
    EXPECT_TRUE(w->toolbarButton(12)->isEnabled());
    for (QWidget* c : std::initializer_list<QWidget*>{w->Command14, w->Command10, w->Command29})
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();

    // Kept.
    EXPECT_TRUE(w->Check1->isChecked());
    EXPECT_TRUE(w->Check3->isChecked());
    EXPECT_TRUE(w->Check6->isChecked());
    // The reset unlocks the format combo that transparency locked, but leaves the PNG it had
    // chosen.
    EXPECT_EQ(w->Combo2->currentText(), "PNG"); // unlocked, text kept
    EXPECT_EQ(w->Text11->text(), "http://example.test/t");
    EXPECT_EQ(w->pathtogoogle->text(), "/usr/bin/viewer");
    EXPECT_EQ(w->imagename->text(), "area");
    EXPECT_EQ(w->tilescount->text(), "3");
    EXPECT_EQ(w->Label5->text(), "True");
    EXPECT_EQ(w->dosave->text(), "1");
    EXPECT_EQ(items(w->List4), QStringList({"/cls/A"}));
    // The reset keeps these fields exactly as dirty() left them.
    EXPECT_EQ(s.ProjectLoadPending, 1.0f);
    EXPECT_EQ(s.BoundsWest.toDouble(), 10.0);
    EXPECT_EQ(s.BoundsNorth, 45.0);
    EXPECT_EQ(s.ImgWidth, 4096);
    EXPECT_TRUE(machine.prompt.shown.empty());

    // New is the same reset.
    dirty(*w);
    w->mnuFileNew->trigger();
    EXPECT_EQ(w->projname->text(), "Default");
    EXPECT_EQ(w->List2->count(), 0);
}

TEST_F(MainWindowTest, ModeCheckBoxesArmTheirListsAndDisarmTheRun)
{
    writeSettings(machine.programDir(), scratch.path());
    auto w = startWindow();
    const QString hint = "Please add first the High Resolution Image then add the low resolution Image.";

    // Ticking the pair box asks this question once.
    machine.prompt.expect(hint);
    w->Check6->setChecked(true);
    EXPECT_TRUE(w->List1->isEnabled());
    EXPECT_TRUE(w->Command11->isEnabled());
    // Command25's wanted state is read from its requestedEnabled property rather than from
    // isEnabled().
    EXPECT_FALSE(w->Command25->property("requestedEnabled").toBool());

    // Building the pair: the second image arms Transform, a third is refused.
    w->Projectimage->setText("/hi/high.jpg");
    w->Command11_Click();
    EXPECT_FALSE(w->Command25->property("requestedEnabled").toBool());
    w->Projectimage->setText("/lo/low.jpg");
    w->Command11_Click();
    EXPECT_TRUE(w->Command25->property("requestedEnabled").toBool());
    w->Projectimage->setText("/x/third.jpg");
    // The list already holds two images, so the third is refused and both lists stay at two
    // entries.
    w->Command11_Click();
    EXPECT_EQ(items(w->List1), QStringList({"/hi/high.jpg", "/lo/low.jpg"}));
    // List3 holds the folder of each added image, kept in step with List1.
    EXPECT_EQ(items(w->List3), QStringList({"/hi", "/lo"}));

    // Removing one leaves Transform as it was; removing the last disarms it.
    w->List1->setCurrentRow(0);
    // Removing the selected row also removes its folder from List3.
    w->Command12_Click();
    EXPECT_EQ(items(w->List1), QStringList({"/lo/low.jpg"}));
    EXPECT_EQ(items(w->List3), QStringList({"/lo"}));
    EXPECT_TRUE(w->Command25->property("requestedEnabled").toBool());
    w->List1->setCurrentRow(0);
    w->Command12_Click();
    EXPECT_EQ(w->List1->count(), 0);
    EXPECT_FALSE(w->Command25->property("requestedEnabled").toBool());

    // Muted while code changes the box.
    w->List1->addItem("/keep.jpg");
    // With SkipCheck6Click raised, unticking leaves the list untouched.
    w->state().SkipCheck6Click = 1;
    w->Check6->setChecked(false);
    EXPECT_EQ(w->List1->count(), 1);
    w->state().SkipCheck6Click = 0;
    // Ticking again after the mute asks the question again; unticking then empties and disables
    // the list and its button.
    machine.prompt.expect(hint);
    w->Check6->setChecked(true);
    w->Check6->setChecked(false);
    EXPECT_EQ(w->List1->count(), 0);
    EXPECT_FALSE(w->List1->isEnabled());
    EXPECT_FALSE(w->Command11->isEnabled());

    // Folder list: ticking keeps it, clearing empties it.
    w->Check2->setChecked(true);
    EXPECT_TRUE(w->List2->isEnabled());
    w->List2->addItem("/tiles/a");
    w->Check2->setChecked(false);
    EXPECT_EQ(w->List2->count(), 0);
    EXPECT_FALSE(w->List2->isEnabled());

    // Transparency forces PNG and locks the format; clearing only unlocks.
    w->Combo2->setEditText("GIF");
    w->Check4->setChecked(true);
    EXPECT_EQ(w->Combo2->currentText(), "PNG");
    EXPECT_FALSE(w->Combo2->isEnabled());
    w->Check4->setChecked(false);
    EXPECT_TRUE(w->Combo2->isEnabled());
    EXPECT_EQ(w->Combo2->currentText(), "PNG");

    w->Check1->setChecked(true);
    EXPECT_TRUE(w->Text11->isEnabled());
    w->Check1->setChecked(false);
    EXPECT_FALSE(w->Text11->isEnabled());
    EXPECT_TRUE(machine.prompt.allConsumed());
}

TEST_F(MainWindowTest, PickersSetPathsAndTheTransparencyColour)
{
    writeSettings(machine.programDir(), scratch.path());
    auto w = startWindow();

    // Red is the low byte: 64 red, 128 green and 255 blue make the text RGB(64, 128, 255).
    machine.dialogs.colorAnswers.push_back(64u | (128u << 8) | (255u << 16));
    w->Label25_Click();
    EXPECT_EQ(SwatchColor(w->Label25), 64u | (128u << 8) | (255u << 16));
    EXPECT_EQ(w->Label26->text(), "RGB(64, 128, 255)");
    // No colour answer is queued, so the picker counts as cancelled and the swatch and its text
    // stay.
    w->Label25_Click(); // cancelled: nothing changes
    EXPECT_EQ(w->Label26->text(), "RGB(64, 128, 255)");

    machine.dialogs.folderAnswers.push_back("/out/kml");
    w->Command24_Click();
    EXPECT_EQ(w->kmlpath->text(), "/out/kml");
    EXPECT_EQ(machine.dialogs.folderTitles.back(), "Path to the output kml file");
    // No folder answer is queued, so the cancelled picker leaves kmlpath as it was.
    w->Command24_Click();
    EXPECT_EQ(w->kmlpath->text(), "/out/kml");

    machine.dialogs.openAnswers.push_back("/opt/viewer/bin/viewer");
    w->Command23_Click();
    EXPECT_EQ(w->pathtogoogle->text(), "/opt/viewer/bin/viewer");
    EXPECT_EQ(machine.dialogs.openRequests.back().title, "Select the path to Google Earth Executable");
    // No file answer is queued, so the path stays.
    w->Command23_Click();
    EXPECT_EQ(w->pathtogoogle->text(), "/opt/viewer/bin/viewer");
}

// Command8 copies the project folder into its reference with forward
// slashes, changing nothing else; pressing the button runs it.
TEST_F(MainWindowTest, Command8WritesTheProjectFolderReference)
{
    writeSettings(machine.programDir(), scratch.path());
    auto w = startWindow();
    EXPECT_TRUE(w->Command8->isEnabled());
    // Each case pairs a projdir text with the reference expected after the click; backslashes
    // become forward slashes and nothing else changes.
    const struct {
        const char* projdir;
        const char* reference;
    } cases[] = {
        {"/maps/north", "/maps/north"},
        {"D:\\maps\\north west\\", "D:/maps/north west/"},
        {"/mixed\\part/x", "/mixed/part/x"},
        {"", ""},
    };
    // Starts from unrelated text, so the empty case shows the reference is overwritten, not left
    // alone.
    w->projdirref->setText("earlier");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.projdir);
        w->projdir->setText(c.projdir);
        w->Command8->click();
        EXPECT_EQ(w->projdirref->text(), c.reference);
        EXPECT_EQ(w->projdir->text(), c.projdir);
    }
}

TEST_F(MainWindowTest, GetProjDirAndAddkmlpathWriteTheProject)
{
    writeSettings(machine.programDir(), scratch.path());
    auto w = startWindow();
    // The folder is everything before the last slash. The image name drops only the last
    // extension: "/maps/a.b.tif" gives folder "/maps" and name "a.b".
    EXPECT_EQ(w->GetProjDir("/maps/a.b.tif"), "/maps");
    EXPECT_EQ(w->kmlpath->text(), "/maps");
    EXPECT_EQ(w->imagename->text(), "a.b");
    // With no slash there is no folder: the result is empty and kmlpath keeps "/maps".
    EXPECT_EQ(w->GetProjDir("area.tif"), "");
    EXPECT_EQ(w->kmlpath->text(), "/maps"); // unchanged

    // Check6 is ticked while muted; addkmlpath adds the image's folder to List3 only while the box
    // is ticked.
    w->state().SkipCheck6Click = 1;
    w->Check6->setChecked(true);
    w->addkmlpath("/hi/high.tif");
    EXPECT_EQ(items(w->List3), QStringList({"/hi"}));
    w->Check6->setChecked(false);
    w->addkmlpath("/hi/high.tif");
    // With the box unticked, addkmlpath empties List3 rather than adding to it.
    EXPECT_EQ(w->List3->count(), 0);

    // On an empty Transplist the search finds nothing and returns -1.
    EXPECT_EQ(w->Searchlist("a.png"), -1);
    w->Transplist->addItems({"A.PNG", "a.png"});
    // "A.PNG" sits at index 0 and "a.png" at index 1, so the expected 0 requires a
    // case-insensitive match that returns the first hit.
    EXPECT_EQ(w->Searchlist("a.png"), 0);
}

} // namespace
} // namespace zr
