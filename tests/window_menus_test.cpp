/*
 * Checks what the main window's toolbar buttons, menu items, edit items, unfinished view handlers,
 * about box and help items do, plus how the system-information program is looked up and the files
 * shipped beside the program. The table-driven tests build a fresh Started window for each row,
 * set the project name to "Mine", trigger an action and then run a Check closure. That closure
 * reads what the fake machine recorded: dialogs, shell opens, prompts and settings. Prompts a case
 * must raise are queued with machine.prompt.expect before acting and confirmed afterwards with
 * allConsumed and the count in prompt.shown.
 */
#include "platform/TextFile.h"
#include "shell/ProgramFacts.h"
#include "shell/SysInfoProgram.h"
#include "shell/gui/AboutWindow.h"
#include "shell/gui/MainWindow.h"
#include "support/IntakeFixtures.h"
#include "support/WindowFixture.h"
#include "support/WindowFocus.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace zr {
namespace {

using test::StartedWindowTest;

// One freshly started window per case, so a case that closes it spoils no other.
using Started = test::StartedWindow;

// What a command did that the user could see.
using Check = std::function<void(Started&)>;

// Passes only when the project name reads "Default". Callers set it to "Mine" first, so a reset
// shows as a change.
Check resetTheProject()
{
    return [](Started& s) { EXPECT_EQ(s.w->projname->text(), "Default"); };
}
// Compares the whole list of folder-dialog titles, so a second request or a different title both
// fail.
Check askedForAFolder(const QString& title)
{
    return [title](Started& s) { EXPECT_EQ(s.machine.dialogs.folderTitles, QStringList{title}); };
}
Check askedForAnImage()
{
    return [](Started& s) { EXPECT_EQ(s.machine.dialogs.openRequests.size(), 1u); };
}
// Passes only when exactly one modal dialog was shown and it was the one with this name.
Check showedModal(const QString& name)
{
    return [name](Started& s) { EXPECT_EQ(s.machine.dialogs.modalShown, QStringList{name}); };
}
// Takes a function, not a string, because the help file's path depends on the started machine's
// program folder, which exists only once the window is built.
Check openedThroughTheShell(std::function<QString(Started&)> what)
{
    return [what](Started& s) { EXPECT_EQ(s.machine.shell.opened, QStringList{what(s)}); };
}
// Hidden alone is not enough: the settings store must also hold the MainLeft key, so the exit must
// have gone through writing settings.
Check closedTheProgram()
{
    return [](Started& s) {
        EXPECT_FALSE(s.w->isVisible());
        EXPECT_TRUE(s.machine.settings.values.contains("Zemora Rire/Settings/MainLeft"));
    };
}
// Leaves no trace in any of the recorded channels. The project name still reading "Mine" rules out
// a silent reset.
Check didNothing()
{
    return [](Started& s) {
        EXPECT_TRUE(s.w->isVisible());
        EXPECT_TRUE(s.machine.shell.opened.isEmpty());
        EXPECT_TRUE(s.machine.dialogs.modalShown.isEmpty());
        EXPECT_TRUE(s.machine.dialogs.folderTitles.isEmpty());
        EXPECT_TRUE(s.machine.dialogs.openRequests.empty());
        EXPECT_EQ(s.w->projname->text(), "Mine");
    };
}

// Turns Check targets into functions of the started window, so the same rows work for paths and
// for fixed addresses.
const auto helpFile = [](Started& s) { return s.machine.programDir() + "/ZMRHelp.html"; };
const auto homePage = [](Started&) { return kHomePage; };
const auto supportPage = [](Started&) { return kSupportPage; };

// A row with a null key must be a separator. A row with an empty check only has its key and
// tooltip compared and is never triggered.
TEST(Toolbar, ButtonsKeepTheirIndexKeyTooltipAndAction)
{
    const struct {
        int index;
        const char* key; // nullptr: separator
        const char* tooltip;
        Check check;     // empty: dispatched to a command built elsewhere
    } rows[] = {
        {1, "New", "New Project", resetTheProject()},
        {2, "Open", "Open Image", askedForAnImage()},
        {3, "openproject", "Open Project", {}},
        {4, "Save", "Save Project", {}},
        {5, nullptr, nullptr, {}},
        {6, "googleearth", "Path to Google Earth Executable", {}},
        {7, nullptr, nullptr, {}},
        {8, "kmlpat", "Path to Output KML File", askedForAFolder("Path to the output kml file")},
        {9, "tiless", "Open Tiles Imagery", askedForAFolder("Choose Image Folder")},
        {10, "Exit", "Exit", closedTheProgram()},
        {11, "Start", "Start Conversion", didNothing()},
        {12, "Properties", "Properties", showedModal("frmOptions")},
        {13, "Help", "Help", openedThroughTheShell(helpFile)},
        {14, nullptr, nullptr, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        Started s;
        QAction* button = s.w->toolbarButton(row.index);
        ASSERT_NE(button, nullptr);
        // Separators are checked for being separators and nothing else, so their tooltip and data
        // are not compared.
        if (!row.key) {
            EXPECT_TRUE(button->isSeparator());
            continue;
        }
        EXPECT_EQ(button->data().toString(), row.key);
        EXPECT_EQ(button->toolTip(), row.tooltip);
        if (!row.check)
            continue;
        EXPECT_TRUE(button->isEnabled());
        // Set just before triggering, so resetTheProject and didNothing can tell a reset from no
        // change.
        s.w->projname->setText("Mine");
        button->trigger();
        row.check(s);
        // None of the triggered buttons may raise a message of its own.
        EXPECT_TRUE(s.machine.prompt.shown.empty());
    }
    // Checked on another fresh window because the loop's windows are gone by now, and the Exit row
    // closed one of them.
    EXPECT_EQ(Started().w->toolbarButton(6)->statusTip(), "Path to Google Earth");
}

// The key match is case-sensitive: "help" and "HELP" reach no handler even though "Help" does, and
// neither do the empty key or an unlisted one.
TEST(Toolbar, UnknownKeysAreComparedExactlyAndDoNothing)
{
    for (const char* key : {"help", "HELP", "exit", "", "Nothing"}) {
        SCOPED_TRACE(key);
        Started s;
        s.w->projname->setText("Mine");
        s.w->tbToolBar_ButtonClick(key);
        didNothing()(s);
    }
}

TEST(Menus, EveryBuiltItemReachesItsHandler)
{
    const struct {
        const char* item;
        const char* caption;
        Check check;
    } rows[] = {
        {"mnuFileNew", "&New", resetTheProject()},
        {"mnuFileOpen", "&Open Image...", askedForAnImage()},
        {"mnuFileClose", "&Close", resetTheProject()},
        {"mnuFileExit", "E&xit", closedTheProgram()},
        {"mnuToolsOptions", "&Options...", showedModal("frmOptions")},
        {"mnuViewmenfittscreen", "Image Preview",
         [](Started& s) { EXPECT_NE(s.w->imageViewer(), nullptr); }},
        {"mnuHelpContents", "&Contents", openedThroughTheShell(helpFile)},
        {"men_home", "Homepage", openedThroughTheShell(homePage)},
        {"mnuHelpmesupport", "Online Support", openedThroughTheShell(supportPage)},
        {"mnuHelpAbout", "&About ", showedModal("frmAbout")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.item);
        Started s;
        // The preview needs an image to show.
        s.w->Projectimage->setText(test::MakeImage(s.data.filePath("shown.png"), 64, 48));
        s.w->Label1->setText("64");
        s.w->Label2->setText("48");
        // Looks the item up by object name, so a renamed action fails the row here, before its
        // caption is compared.
        auto* item = s.w->findChild<QAction*>(row.item);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), row.caption);
        EXPECT_TRUE(item->isEnabled());
        s.w->projname->setText("Mine");
        item->trigger();
        row.check(s);
        EXPECT_TRUE(s.machine.prompt.shown.empty());
    }
}

TEST_F(StartedWindowTest, SwitchedOffItemsAndTheirShortcutsDoNothing)
{
    // The disabled edit items keep their standard shortcuts; the test below shows pressing them
    // still does nothing.
    EXPECT_EQ(w->mnuEditCut->shortcut(), QKeySequence("Ctrl+X"));
    EXPECT_EQ(w->mnuEditCopy->shortcut(), QKeySequence("Ctrl+C"));
    EXPECT_EQ(w->mnuEditPaste->shortcut(), QKeySequence("Ctrl+V"));
    EXPECT_EQ(w->mnuFileNew->shortcut(), QKeySequence("Ctrl+N"));

    ASSERT_TRUE(test::FocusWindow(w.get()));
    // Keys go to a button, which has no use of its own for them.
    w->Command10->setFocus();

    // Counts how often each action fires, so a shortcut that reached a disabled action would show
    // as a nonzero count.
    struct Item {
        QAction* action;
        int key;
        int triggered = 0;
    } items[] = {{w->mnuEditCut, Qt::Key_X}, {w->mnuEditCopy, Qt::Key_C}, {w->mnuEditPaste, Qt::Key_V}};
    for (Item& item : items)
        QObject::connect(item.action, &QAction::triggered, [&item] { ++item.triggered; });
    for (Item& item : items) {
        SCOPED_TRACE(item.action->objectName().toStdString());
        EXPECT_FALSE(item.action->isEnabled());
        // Sent to the whole window while the button has focus, so only the shortcut could act on
        // it.
        QTest::keyClick(w.get(), Qt::Key(item.key), Qt::ControlModifier);
        EXPECT_EQ(item.triggered, 0);
        // The same key reaches the item once it is on: the key really was pressed.
        // (A button leaves the key it is sent to the shortcut again: twice.)
        item.action->setEnabled(true);
        QTest::keyClick(w.get(), Qt::Key(item.key), Qt::ControlModifier);
        // At least one rather than exactly one, because the button can pass the key back to the
        // shortcut a second time.
        EXPECT_GE(item.triggered, 1);
        item.action->setEnabled(false);
    }
    // These two items have no shortcut to press, so only their disabled state is checked.
    EXPECT_FALSE(w->mnuFileSaveAll->isEnabled());
    EXPECT_FALSE(w->mn1->isEnabled());
}

TEST_F(StartedWindowTest, CutAndPasteActOnTheFocusedControl)
{
    ASSERT_TRUE(test::FocusWindow(w.get()));
    w->projname->setText("Harbour & Bay");
    w->projname->setFocus();
    w->projname->selectAll();
    ASSERT_EQ(QApplication::focusWidget(), w->projname);

    // Cut takes the selected text out of the focused line edit and puts it on the system
    // clipboard.
    w->mnuEditCut_Click();
    EXPECT_EQ(w->projname->text(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Harbour & Bay");

    // Cut left nothing selected and the cursor at the end, so each paste appends: two pastes give
    // the text twice.
    w->mnuEditPaste_Click();
    w->mnuEditPaste_Click();
    EXPECT_EQ(w->projname->text(), "Harbour & BayHarbour & Bay");

    // A control that cannot cut is left alone.
    w->Command10->setFocus();
    // The focus is now on the button, so Cut acts on it. The line edit it no longer owns keeps its
    // text.
    w->mnuEditCut_Click();
    EXPECT_EQ(w->projname->text(), "Harbour & BayHarbour & Bay");
}

TEST_F(StartedWindowTest, UnfinishedViewProceduresSayWhatIsMissing)
{
    const struct {
        void (MainWindow::*handler)();
        const char* text;
    } rows[] = {
        {&MainWindow::mnuViewRefresh_Click, "Add 'mnuViewRefresh_Click' code."},
        {&MainWindow::mnuViewmenZoomout_Click, "Add 'mnuViewmenZoomout_Click' code."},
        {&MainWindow::mnuViewMenZoomin_Click, "Add 'mnuViewMenZoomin_Click' code."},
    };
    // Each handler is called through a member pointer after its exact message is queued. Each must
    // offer only an OK button, and allConsumed proves all three messages were shown.
    for (const auto& row : rows) {
        machine.prompt.expect(row.text);
        (w.get()->*row.handler)();
        EXPECT_EQ(machine.prompt.shown.back().buttons, PromptButtons::Ok);
    }
    EXPECT_TRUE(machine.prompt.allConsumed());
}

// Stands in for the system-information program. locate answers with installed, which is empty
// until a test sets a path, and start records every program it is asked to run and reports
// startWorks.
class FakeSysInfo : public SysInfoProgram {
public:
    QString locate() override { return installed; }
    bool start(const QString& program) override
    {
        started << program;
        return startWorks;
    }
    QString installed;
    bool startWorks = true;
    QStringList started;
};

// Sends only a button release at point (2, 2). The about-box tests show this alone is enough for
// the disclaimer label to open its page.
void clickLabel(QLabel* label)
{
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &release);
}

TEST_F(StartedWindowTest, AboutBoxShowsTheReleaseAndStartsSystemInformation)
{
    auto fake = std::make_unique<FakeSysInfo>();
    FakeSysInfo& sysInfo = *fake;
    // The window takes ownership of the fake, so the reference is kept to drive and inspect the
    // fake after the move.
    w->sysInfoProgram = std::move(fake);

    int result = -1;
    // The script runs in place of the dialog's own loop. Its return value stands as the dialog's
    // result, which is read back after the menu handler returns.
    machine.dialogs.modalScripts.push_back([&](QDialog& dialog) {
        auto& about = static_cast<AboutWindow&>(dialog);
        EXPECT_EQ(about.windowTitle(), "About Zemora");
        EXPECT_TRUE(about.property("ownWindow").toBool());
        EXPECT_EQ(about.parentWidget(), w.get());
        EXPECT_EQ(about.lblVersion->text(), "Version 2.3.1");
        EXPECT_EQ(about.lblTitle->text(), "Zemora Rire");
        EXPECT_TRUE(about.lblDescription->text().startsWith("ZMR or zemora enables you"));
        EXPECT_EQ(about.lblDisclaimer->text(),
                  "Please check our website at https://zemora.example/ for more information.");
        EXPECT_EQ(about.cmdSysInfo->text(), "&System Info...");

        // Nothing installed: the user is told so.
        machine.prompt.expect("System Information Is Unavailable At This Time");
        about.cmdSysInfo->click();
        EXPECT_TRUE(sysInfo.started.isEmpty());
        // Installed: started, and a failed start says nothing.
        sysInfo.installed = "/usr/bin/hardinfo";
        // The first click starts the program. The second, with start failing, starts it again but
        // adds no message: the check at the end finds one prompt in total.
        about.cmdSysInfo->click();
        sysInfo.startWorks = false;
        about.cmdSysInfo->click();
        EXPECT_EQ(sysInfo.started, QStringList({"/usr/bin/hardinfo", "/usr/bin/hardinfo"}));

        clickLabel(about.lblDisclaimer);
        EXPECT_EQ(machine.shell.opened, QStringList{kHomePage});

        // OK must accept the dialog; result is copied out so the outer test can compare it once
        // the modal call returns.
        about.cmdOK->click();
        result = about.result();
        return result;
    });
    w->mnuHelpAbout_Click();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(machine.prompt.allConsumed());
    EXPECT_EQ(machine.prompt.shown.size(), 1u);
}

// With nothing on the desktop to open them, the help and the web pages are
// named in a message instead of failing without a word.
TEST(HelpItems, SayWhatCouldNotBeOpenedAndWhy)
{
    const auto helpText = [](Started& s) {
        return "The help file " + s.machine.programDir()
               + "/ZMRHelp.html could not be opened: no program is set to open HTML files. Install a web "
                 "browser and set it to open .html files, then open the file from there.";
    };
    const auto pageText = [](const QString& address) {
        return [address](Started&) {
            return "The web page " + address
                   + " could not be opened: no web browser is set to open web addresses. Install a web browser "
                     "and set it as the default browser, then open the address from there.";
        };
    };
    const auto item = [](const char* name) {
        return [name](Started& s) { s.w->findChild<QAction*>(name)->trigger(); };
    };
    const struct {
        const char* way;
        std::function<void(Started&)> act;
        std::function<QString(Started&)> target;
        std::function<QString(Started&)> text;
    } rows[] = {
        {"Help > Contents", item("mnuHelpContents"), helpFile, helpText},
        {"the toolbar's Help", [](Started& s) { s.w->toolbarButton(13)->trigger(); }, helpFile, helpText},
        {"Help > Homepage", item("men_home"), homePage, pageText("https://zemora.example/")},
        {"Help > Online Support", item("mnuHelpmesupport"), supportPage, pageText("https://zemora.example/support/")},
        {"the about box's link",
         [](Started& s) {
             // Queued before the menu call so the about box, once shown, clicks its link at once
             // and is accepted.
             s.machine.dialogs.modalScripts.push_back([](QDialog& dialog) {
                 clickLabel(static_cast<AboutWindow&>(dialog).lblDisclaimer);
                 return int(QDialog::Accepted);
             });
             s.w->mnuHelpAbout_Click();
         },
         homePage, pageText("https://zemora.example/")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.way);
        Started s;
        // Makes every shell open fail. The attempt is still recorded, so the row can check both
        // what was tried and the single exclamation message that explains it.
        s.machine.shell.nothingOpens = true;
        s.machine.prompt.expect(row.text(s));
        row.act(s);
        EXPECT_EQ(s.machine.shell.opened, QStringList{row.target(s)});
        EXPECT_TRUE(s.machine.prompt.allConsumed());
        ASSERT_EQ(s.machine.prompt.shown.size(), 1u);
        EXPECT_EQ(s.machine.prompt.shown[0].icon, PromptIcon::Exclamation);
    }
}

// Writes a one-line shell script. Owner-read is always set, and owner-execute only when executable
// is true, so a non-executable program can be skipped by the lookup. The ASSERT returns from this
// function only, not from the test.
void makeProgram(const QString& folder, const QString& name, bool executable)
{
    QFile f(folder + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(executable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
}

// The candidate order wins over the folder order. The kinfocenter in the second folder is not
// executable, so it is passed over for gnome-system-monitor. With no candidate installed the
// answer is the empty string.
TEST(SysInfoLookup, TakesTheFirstInstalledProgramInItsOrder)
{
    QTemporaryDir first, second;
    makeProgram(first.path(), "gnome-system-monitor", true);
    makeProgram(second.path(), "hardinfo", true);
    makeProgram(second.path(), "kinfocenter", false);
    const QStringList folders{first.path(), second.path()};

    EXPECT_EQ(FindFirstProgram(kSysInfoCandidates, folders), second.filePath("hardinfo"));
    EXPECT_EQ(FindFirstProgram({"kinfocenter", "gnome-system-monitor"}, folders),
              first.filePath("gnome-system-monitor"));
    EXPECT_EQ(FindFirstProgram({"kinfocenter", "mate-system-monitor"}, folders), "");
}

TEST(ShippedFiles, HelpAndTipsLieBesideTheProgram)
{
    const QString dir = QCoreApplication::applicationDirPath();
    QFile help(dir + "/ZMRHelp.html");
    ASSERT_TRUE(help.open(QIODevice::ReadOnly));
    EXPECT_TRUE(help.readAll().contains("<title>Zemora Rire Help</title>"));

    QFile raw(dir + "/TIPOFDAY.TXT");
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // Equal counts of LF and CRLF mean every line ends in CRLF, with no bare LF anywhere in the
    // file.
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
    // Reads the lines as the program does. An empty result, or no lines at all, fails before the
    // per-line check.
    const auto tips = ReadTextLines(dir + "/TIPOFDAY.TXT");
    ASSERT_TRUE(tips);
    ASSERT_FALSE(tips->isEmpty());
    // Every line is shown as a tip; an empty one would show nothing.
    for (const QString& tip : *tips)
        EXPECT_FALSE(tip.trimmed().isEmpty());
}

} // namespace
} // namespace zr
