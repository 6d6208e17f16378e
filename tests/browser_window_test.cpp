/*
 * Tests of the two browser windows, built by MakeFrmBrowser and MakeFrmBrowser1 over a fake shell.
 * The fixture writes two linked local pages into a temporary folder. Each test sets
 * StartingAddress, calls Form_Load, then drives the window the way a user would, by entering
 * addresses in the combo and triggering toolbar actions. It then checks the caption, the combo's
 * entries in order, and the addresses the shell was asked to open.
 */
#include "shell/ProgramFacts.h"
#include "shell/gui/BrowserWindow.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

namespace zr {
namespace {

// The combo's entries from top to bottom, so a test can compare the whole ordered list at once.
QStringList items(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

class BrowserTest : public ::testing::Test {
protected:
    // Page A links to b.html by a relative name. Its own file name mixes blanks, "&", "%" and an
    // accent, and the tests expect it listed exactly as that path.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A name with blanks, "&", "%" and an accent.
        pageA = dir.filePath(QString::fromUtf8("page A & 50% caf\xc3\xa9.html"));
        pageB = dir.filePath("b.html");
        write(pageA, "<html><head><title>Page A</title></head><body><a href=\"b.html\">to b</a></body></html>");
        write(pageB, "<html><head><title>Page B</title></head><body>b</body></html>");
    }
    static void write(const QString& path, const QByteArray& html)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(html);
    }
    // Enters an address as a user does: set the edit text, then press Return in the combo's line
    // edit.
    void type(BrowserWindow& b, const QString& address)
    {
        b.cboAddress->setEditText(address);
        QTest::keyClick(b.cboAddress->lineEdit(), Qt::Key_Return);
    }
    // Toolbar actions are found by object name, "tb_" plus the key, so "Back" triggers the action
    // named "tb_Back".
    static void press(BrowserWindow& b, const char* key)
    {
        b.tbToolBar->findChild<QAction*>(QStringLiteral("tb_") + key)->trigger();
    }

    QTemporaryDir dir;
    QString pageA;
    QString pageB;
    test::FakeShell shell;
};

TEST_F(BrowserTest, VisitedAddressesGoToTheTopOfTheListOnce)
{
    std::unique_ptr<BrowserWindow> b(MakeFrmBrowser(shell));
    // With delete-on-close turned off, the window only ever dies through the unique_ptr, so a
    // close during the test cannot free it underneath.
    b->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(b->objectName(), "frmBrowser");
    EXPECT_TRUE(b->property("ownWindow").toBool());
    b->StartingAddress = pageA;
    b->Form_Load();
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(b->windowTitle(), "Page A");
    EXPECT_EQ(items(b->cboAddress), QStringList{pageA});

    type(*b, pageB);
    EXPECT_EQ(b->brwWebBrowser->documentTitle(), "Page B");
    EXPECT_EQ(items(b->cboAddress), QStringList({pageB, pageA}));

    // The same page under another spelling is still one entry.
    type(*b, QUrl::fromLocalFile(pageA).toString());
    EXPECT_EQ(items(b->cboAddress), QStringList({pageA, pageB}));
    type(*b, dir.path() + "/./b.html");
    EXPECT_EQ(items(b->cboAddress), QStringList({pageB, pageA}));

    // Back, Forward and Home each bring the page they show to the top of the list; Home lands on
    // the starting address, page A here.
    press(*b, "Back");
    EXPECT_EQ(b->windowTitle(), "Page A");
    EXPECT_EQ(items(b->cboAddress), QStringList({pageA, pageB}));
    press(*b, "Forward");
    EXPECT_EQ(items(b->cboAddress), QStringList({pageB, pageA}));
    press(*b, "Home");
    EXPECT_EQ(items(b->cboAddress), QStringList({pageA, pageB}));
    EXPECT_TRUE(shell.opened.isEmpty());
}

TEST_F(BrowserTest, AStartingAddressWrittenAsAUrlIsListedOnce)
{
    std::unique_ptr<BrowserWindow> b(MakeFrmBrowser(shell));
    b->setAttribute(Qt::WA_DeleteOnClose, false);
    b->StartingAddress = QUrl::fromLocalFile(pageA).toString();
    b->Form_Load();
    EXPECT_EQ(b->windowTitle(), "Page A");
    EXPECT_EQ(items(b->cboAddress), QStringList{pageA});
}

TEST_F(BrowserTest, TheSecondWindowKeepsOnlyItsStartingAddress)
{
    std::unique_ptr<BrowserWindow> b(MakeFrmBrowser1(shell));
    b->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(b->objectName(), "frmBrowser1");
    b->StartingAddress = pageA;
    b->Form_Load();
    type(*b, pageB);
    EXPECT_EQ(b->windowTitle(), "Page B");
    // Even after page B is shown, this window's list holds only its starting address.
    EXPECT_EQ(items(b->cboAddress), QStringList{pageA});
}

TEST_F(BrowserTest, WebAddressesOpenInTheDesktopsBrowser)
{
    std::unique_ptr<BrowserWindow> b(MakeFrmBrowser(shell));
    b->setAttribute(Qt::WA_DeleteOnClose, false);
    b->StartingAddress = pageA;
    b->Form_Load();
    type(*b, "https://zemora.example/news");
    press(*b, "Search");
    // Both the typed web address and Search go to the shell in that order, Search as kSearchPage,
    // and neither replaces the page on show.
    EXPECT_EQ(shell.opened, QStringList({"https://zemora.example/news", kSearchPage}));
    // The page shown stays.
    EXPECT_EQ(b->brwWebBrowser->documentTitle(), "Page A");
    EXPECT_EQ(items(b->cboAddress), QStringList{pageA});
}

TEST_F(BrowserTest, CaptionSaysWorkingWhileAPageLoads)
{
    std::unique_ptr<BrowserWindow> b(MakeFrmBrowser(shell));
    b->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_FALSE(b->timTimer->isActive());
    // A fresh window's timer is idle, with an interval of 5 ms.
    EXPECT_EQ(b->timTimer->interval(), 5);
    QStringList captionsWhileLoading;
    // The tick is run by hand each time a load starts, so the caption recorded is the one shown
    // while that load is under way.
    QObject::connect(b->brwWebBrowser, &PageView::loading, [&] {
        b->timTimer_Timer();
        captionsWhileLoading << b->windowTitle();
    });
    b->StartingAddress = pageA;
    b->Form_Load();
    EXPECT_EQ(captionsWhileLoading, QStringList{"Working..."});
    EXPECT_TRUE(b->timTimer->isActive());
    // The first tick after loading ends the busy caption and the timer.
    QTRY_VERIFY_WITH_TIMEOUT(!b->timTimer->isActive(), 2000);
    EXPECT_EQ(b->windowTitle(), "Page A");

    // Refresh loads again and so adds a second "Working..."; Stop ends the timer and brings back
    // the page's title.
    press(*b, "Refresh");
    EXPECT_EQ(captionsWhileLoading, QStringList({"Working...", "Working..."}));
    press(*b, "Stop");
    EXPECT_FALSE(b->timTimer->isActive());
    EXPECT_EQ(b->windowTitle(), "Page A");
}

TEST_F(BrowserTest, WithoutStartingAddressItOpensEmpty)
{
    std::unique_ptr<BrowserWindow> b(MakeFrmBrowser(shell));
    b->setAttribute(Qt::WA_DeleteOnClose, false);
    b->Form_Load();
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(b->cboAddress->count(), 0);
    EXPECT_FALSE(b->timTimer->isActive());
    // An empty address goes nowhere.
    type(*b, "");
    EXPECT_TRUE(shell.opened.isEmpty());
    EXPECT_EQ(b->cboAddress->count(), 0);
}

using test::StartedWindowTest;

TEST_F(StartedWindowTest, ClosingTheMainWindowClosesTheBrowserWindows)
{
    // The second window has the main window as its parent and the first has none. QPointer turns
    // null if Form_Unload deletes a window; the final delete frees the first window if it is still
    // alive and does nothing if it is null.
    QPointer<BrowserWindow> first = MakeFrmBrowser(machine.shell);
    QPointer<BrowserWindow> second = MakeFrmBrowser1(machine.shell, w.get());
    first->Form_Load();
    second->Form_Load();
    ASSERT_TRUE(first->isVisible() && second->isVisible());
    w->Form_Unload();
    EXPECT_TRUE(!first || !first->isVisible());
    EXPECT_TRUE(!second || !second->isVisible());
    delete first.data();
}

} // namespace
} // namespace zr
