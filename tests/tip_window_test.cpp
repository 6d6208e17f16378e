/*
 * Tests TipWindow on its own and through ShowTipAtStartup, using a fake settings store and a
 * temporary program folder that may hold a TIPOFDAY.TXT. Form_Load reads the file into TipList and
 * puts a tip into lblTipText, and cmdNextTip moves to another tip. When there is no file, the
 * label shows a fixed how-to text instead. The startup checkbox writes its setting under
 * settingKey on load and on each click. That stored value decides whether ShowTipAtStartup opens a
 * non-modal window that the main window owns and closes.
 */
#include "shell/gui/TipWindow.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace zr {
namespace {

using test::StartedWindowTest;

// The exact label text when the program folder has no tip file; the CRLF pairs and the trailing
// space are part of the comparison.
const QString kMissingText = QStringLiteral(
    "That the TIPOFDAY.TXT file was not found? \r\n\r\nCreate a text file named TIPOFDAY.TXT using "
    "NotePad with 1 tip per line. Then place it in the same directory as the application. ");

// The full key of the startup setting, so the tests can check both the stored value and the list
// of keys written.
QString settingKey()
{
    return TipSettingsApp() + "/Options/Show Tips at Startup";
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed open ends only this helper, because ASSERT returns from the function it is in; the
    // calling test keeps running and then finds no tip file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(TipWindow, ShowsATipOfTheFileOrSaysHowToMakeOne)
{
    // Each row is one program-folder layout: tips is the TipList expected after Form_Load, and
    // shown is the exact label text, or nullopt when the label only has to be one of the tips.
    const struct {
        const char* name;
        const char* fileName;            // nullptr: no tip file
        QByteArray content;
        QStringList tips;                // what the window holds
        std::optional<QString> shown;    // nullopt: any of the tips
    } rows[] = {
        {"one line", "TIPOFDAY.TXT", "Only this tip\r\n", {"Only this tip"}, QString("Only this tip")},
        {"one line without a line end", "TIPOFDAY.TXT", "Only this tip", {"Only this tip"},
         QString("Only this tip")},
        {"empty file", "TIPOFDAY.TXT", "", {}, QString("")},
        {"missing file", nullptr, "", {}, kMissingText},
        {"empty lines are tips", "TIPOFDAY.TXT", "first\r\n\r\nthird\r\n", {"first", "", "third"}, {}},
        {"name in another case", "tipofday.txt", "Lower case\n", {"Lower case"}, QString("Lower case")},
        {"8-bit text", "TIPOFDAY.TXT", "Caf\xe9 & 50%\r\n", {QString::fromUtf8("Caf\xc3\xa9 & 50%")},
         QString::fromUtf8("Caf\xc3\xa9 & 50%")},
    };
    // An empty file shows an empty label, not kMissingText, so finding the file decides the
    // message, not whether it has lines. The lower-case row requires the file to be found whatever
    // the case of its name.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh folder, so a file written for one row cannot be seen by the next.
        QTemporaryDir programDir;
        if (row.fileName)
            writeFile(programDir.filePath(row.fileName), row.content);
        test::FakeSettingsStore settings;
        TipWindow tip(settings, programDir.path());
        ASSERT_TRUE(tip.Form_Load());
        EXPECT_EQ(tip.TipList, row.tips);
        // Three presses of Next: with one tip or none, the label must stay the same after each
        // press; with several tips, each shown text must still be one of them.
        for (int next = 0; next < 3; ++next) {
            if (row.shown)
                EXPECT_EQ(tip.lblTipText->text(), *row.shown);
            else
                EXPECT_TRUE(row.tips.contains(tip.lblTipText->text()));
            tip.cmdNextTip->click();
        }
    }
}

TEST(TipWindow, LoadTipsRefusesNoNameAndMissingFiles)
{
    QTemporaryDir dir;
    test::FakeSettingsStore settings;
    TipWindow tip(settings, dir.path());
    // An empty name, an absent file and a directory must each return false and leave TipList
    // empty.
    EXPECT_FALSE(tip.LoadTips(""));
    EXPECT_FALSE(tip.LoadTips(dir.filePath("none.txt")));
    EXPECT_FALSE(tip.LoadTips(dir.path())); // a folder is no tip file
    EXPECT_TRUE(tip.TipList.isEmpty());
}

TEST(TipWindow, EveryTipComesUp)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("TIPOFDAY.TXT"), "a\r\nb\r\nc\r\n");
    test::FakeSettingsStore settings;
    TipWindow tip(settings, dir.path());
    ASSERT_TRUE(tip.Form_Load());
    QSet<QString> seen;
    // The test does not fix the order of tips, so it presses Next up to 200 times until all three
    // have appeared.
    for (int i = 0; i < 200 && seen.size() < 3; ++i) {
        ASSERT_GE(tip.TipIndex, 1);
        ASSERT_LE(tip.TipIndex, 3);
        // TipIndex is 1-based, so TipIndex 2 must show TipList.at(1), which is "b".
        EXPECT_EQ(tip.lblTipText->text(), tip.TipList.at(tip.TipIndex - 1));
        seen.insert(tip.lblTipText->text());
        tip.cmdNextTip_Click();
    }
    EXPECT_EQ(seen, QSet<QString>({"a", "b", "c"}));
}

TEST(TipWindow, TheCheckBoxStoresTheStartupSetting)
{
    QTemporaryDir dir;
    test::FakeSettingsStore settings;
    TipWindow tip(settings, dir.path());
    ASSERT_TRUE(tip.Form_Load());
    EXPECT_EQ(tip.chkLoadTipsAtStartup->text(), "&Show Tips at Startup");
    EXPECT_TRUE(tip.chkLoadTipsAtStartup->isChecked());
    // With no stored value, Form_Load checks the box and already writes "1" once.
    EXPECT_EQ(settings.values.value(settingKey()), "1");

    tip.chkLoadTipsAtStartup->click();
    EXPECT_EQ(settings.values.value(settingKey()), "0");
    tip.chkLoadTipsAtStartup->click();
    EXPECT_EQ(settings.values.value(settingKey()), "1");
    // Three writes in all: one from the load and one per click, so each click stores the new state
    // at once.
    EXPECT_EQ(settings.writes, QStringList({settingKey(), settingKey(), settingKey()}));
}

TEST(TipWindow, SettingDecidesWhetherItShowsAtStartup)
{
    const struct {
        std::optional<QString> stored;
        bool shows;
    } rows[] = {{std::nullopt, true}, {QString("1"), true}, {QString("0"), false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored.value_or("(none)").toStdString());
        test::StartedWindow s;
        auto& machine = s.machine;
        MainWindow& w = *s.w;
        writeFile(machine.programDir() + "/TIPOFDAY.TXT", "Tip\r\n");
        if (row.stored)
            machine.settings.values[settingKey()] = *row.stored;

        // The window must be null only when the stored value is "0"; a missing value counts as on.
        QPointer<TipWindow> tip = ShowTipAtStartup(w, machine.platform());
        ASSERT_EQ(tip != nullptr, row.shows);
        if (!row.shows) {
            // Nothing was stored, nothing shown.
            EXPECT_TRUE(machine.settings.writes.filter("Show Tips").isEmpty());
            continue;
        }
        // The window must be shown, non-modal and a top-level window of its own, yet parented to
        // the main window, which is what lets it close together with the main window.
        EXPECT_TRUE(tip->isVisible());
        EXPECT_FALSE(tip->isModal());
        EXPECT_EQ(tip->parentWidget(), &w);
        EXPECT_TRUE(tip->isWindow());
        EXPECT_TRUE(tip->property("ownWindow").toBool());
        EXPECT_EQ(tip->windowTitle(), "Tip of the Day");
        EXPECT_EQ(tip->Label1->text(), "Did you know...");
        EXPECT_EQ(tip->lblTipText->text(), "Tip");
        EXPECT_TRUE(w.isVisible());

        // Closing the main window closes it too.
        w.Form_Unload();
        // The QPointer turns null if the window was deleted, so the check passes whether it was
        // deleted or only hidden.
        EXPECT_TRUE(!tip || !tip->isVisible());
    }
}

TEST_F(StartedWindowTest, OkClosesTheTipWindow)
{
    QPointer<TipWindow> tip = ShowTipAtStartup(*w, machine.platform());
    ASSERT_TRUE(tip);
    // The fixture's program folder has no tip file, so the how-to text is shown.
    EXPECT_EQ(tip->lblTipText->text(), kMissingText);
    tip->cmdOK->click();
    EXPECT_TRUE(!tip || !tip->isVisible());
}

} // namespace
} // namespace zr
