/*
 * Drives OptionsDialog against a FakeMachine whose total and free memory, volumes and free bytes
 * per volume are set per test, with an OptionsSession whose EnvReady records whether the
 * environment step succeeded. Each test writes settings.ini in the fake's program folder as CRLF
 * or LF lines, loads a fresh dialog, and acts through its combos, buttons and events. It then
 * checks the controls, the file's bytes, the prompts the fake showed and the ImageMagick
 * environment variables. Prompts are queued beforehand with machine.prompt.expect and checked with
 * allConsumed; tests that expect none check that shown is empty.
 */
#include "platform/Magick.h"
#include "shell/MagickEnv.h"
#include "shell/OptionsLogic.h"
#include "shell/gui/OptionsDialog.h"
#include "support/FakePlatform.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Lives in the global namespace beside QString, so gtest finds it by argument-dependent lookup and
// prints failed QString comparisons as quoted text.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace zr {
namespace {

// The fake reports sizes in bytes, so cases build them from these binary units; 16384 * kMiB is 16
// GiB.
constexpr uint64_t kMiB = 1024ull * 1024ull;
constexpr uint64_t kGiB = 1024ull * kMiB;

// These are the four variables the set env step writes. Setting them to "sentinel" first shows
// whether a failing path still changed any of them.
const char* const kMagickVariables[] = {"MAGICK_TMPDIR", "MAGICK_DISK_LIMIT",
                                        "MAGICK_MEMORY_LIMIT", "MAGICK_MAP_LIMIT"};

// Collects the items in list order, so a whole drop-down list compares with one QStringList
// equality.
QStringList comboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// A failed open yields a marker text rather than empty bytes, so a missing file can never match an
// empty expectation.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Total memory comes first, then free memory: 16 GiB total, 12000 MiB free.
        machine.system.memoryStatus = {16384 * kMiB, 12000 * kMiB};
        machine.system.volumes = {"/", "/data"};
        machine.system.free["/"] = 100 * kGiB;
        // 61525406516 / 1073741824 is about 57.30, which Label12 shows as "57.3" once /data is the
        // saved drive.
        machine.system.free["/data"] = 61525406516ull; // 57.3 GiB
    }

    // Each call builds a new dialog on the same machine and session, so settings written between
    // loads are read again. The dialog is destroyed when the pointer leaves scope.
    std::unique_ptr<OptionsDialog> load()
    {
        return std::make_unique<OptionsDialog>(machine.platform(), session);
    }

    QString settingsPath() const { return machine.programDir() + "/settings.ini"; }

    // An ASSERT failure here returns only from this helper; the calling test goes on.
    void writeSettings(const QByteArray& bytes)
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The user picks an item from the drop-down list.
    static void choose(QComboBox* combo, const QString& item)
    {
        // findText gives -1 for a missing item. The ASSERT stops the helper before that index
        // could be set.
        const int index = combo->findText(item);
        ASSERT_GE(index, 0) << item.toStdString();
        combo->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated. Emitting it imitates a pick from the
        // list, which is what triggers the dialog's memory and disk checks; typed text does not.
        emit combo->activated(index);
    }

    static void setSentinels()
    {
        for (const char* name : kMagickVariables)
            qputenv(name, "sentinel");
    }

    static void expectSentinels()
    {
        for (const char* name : kMagickVariables)
            EXPECT_EQ("sentinel", qgetenv(name)) << name;
    }

    // Shared by every load in a test, so one test's prompts, dialogs answers and session flag
    // carry across its reloads.
    test::FakeMachine machine;
    OptionsSession session;
};

TEST_F(OptionsDialogTest, LoadShowsTheMachineAndTheStartValues)
{
    // 2146856550 bytes is 2047.4 MiB, shown as "2047 MB". 1500 MiB free of that total is 73.3%,
    // shown as "73% Free".
    machine.system.memoryStatus = {2146856550ull, 1500 * kMiB}; // 2047.4 MB
    auto dialog = load();

    EXPECT_EQ("2047 MB", dialog->Label3->text());
    EXPECT_EQ("1500 MB - 73% Free", dialog->Label5->text());
    EXPECT_EQ("768", dialog->memoryLimitText());
    EXPECT_EQ(16, dialog->Combo1->count());
    EXPECT_EQ(DiskLimitItems(), comboItems(dialog->Combo2));
    // No primary drive yet: free space "0" proposes the smallest disk limit.
    EXPECT_EQ("0", dialog->Label12->text());
    EXPECT_EQ("0", dialog->Label11->text());
    EXPECT_EQ("1", dialog->diskLimitText());
    EXPECT_EQ((QStringList{"/", "/data"}), comboItems(dialog->Combo5));
    EXPECT_EQ((QStringList{"/", "/data"}), comboItems(dialog->Combo3));
    // Both drive lists hold volumes, yet neither has a current drive until one is saved or chosen.
    EXPECT_EQ("", dialog->Combo5->currentText());
    EXPECT_EQ("", dialog->Combo3->currentText());
    EXPECT_EQ("", dialog->tempFolder());
    EXPECT_EQ("JPG", dialog->largeTileFormat());
    EXPECT_EQ(TileFormatItems(), comboItems(dialog->Combo6));
    EXPECT_EQ("4096x4096", dialog->Combo4->currentText());
    EXPECT_FALSE(dialog->Combo4->isEnabled());
    // 0xFF00FF is magenta whichever byte holds red, so this default reads the same in either
    // order.
    EXPECT_EQ(0xFF00FFu, dialog->transparencyColor());
    EXPECT_TRUE(machine.prompt.shown.empty());

    EXPECT_EQ("ZMR Large Image Options", dialog->windowTitle());
    ASSERT_EQ(1, dialog->tbsOptions->count());
    EXPECT_EQ("Large Images Options", dialog->tbsOptions->tabText(0));
    auto* frame = dialog->findChild<QGroupBox*>("fraSample1");
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ("Large Image Settings ", frame->title());
    EXPECT_EQ("set env", dialog->Command2->text());
    EXPECT_EQ("OK", dialog->cmdOK->text());
    EXPECT_EQ("Cancel", dialog->cmdCancel->text());
    EXPECT_EQ("&Apply", dialog->cmdApply->text());
    // Matching findChild by name shows that each widget's objectName equals its member name.
    EXPECT_EQ(dialog->Combo1, dialog->findChild<QComboBox*>("Combo1"));
    EXPECT_EQ(dialog->Label16, dialog->findChild<QLabel*>("Label16"));
}

TEST_F(OptionsDialogTest, WithoutFixedVolumesOnlyThePrimaryListOffersTheRoot)
{
    // With no volumes, the primary list still offers "/" while the second list stays empty.
    machine.system.volumes.clear();
    auto dialog = load();
    EXPECT_EQ((QStringList{"/"}), comboItems(dialog->Combo5));
    EXPECT_EQ(0, dialog->Combo3->count());
}

TEST_F(OptionsDialogTest, SavedDrivesAndDiskLimitSurviveTheLoad)
{
    struct Case {
        QByteArray line2;
        const char* diskLimit;
    };
    // A blank or all-space second line gives disk limit 50, while a number is kept as written.
    const Case cases[] = {{"40", "40"}, {"", "50"}, {"   ", "50"}};
    for (const Case& c : cases) {
        writeSettings("2048\r\n" + c.line2 + "\r\n/data\r\n/\r\n");
        // Loaded twice: the second load (after an unload) must offer the drives too.
        for (int round = 0; round < 2; ++round) {
            auto dialog = load();
            EXPECT_EQ((QStringList{"/", "/data"}), comboItems(dialog->Combo5));
            EXPECT_EQ("/data", dialog->Combo5->currentText());
            EXPECT_EQ("/", dialog->Combo3->currentText());
            // Label12 follows the primary drive (line three, /data, 57.3 GiB free), and Label11
            // follows the second drive (line four, "/", 100 GiB free).
            EXPECT_EQ("57.3", dialog->Label12->text());
            EXPECT_EQ("100", dialog->Label11->text());
            EXPECT_EQ(c.diskLimit, dialog->diskLimitText()) << c.line2.toStdString();
            EXPECT_EQ("2048", dialog->memoryLimitText());
        }
    }
}

TEST_F(OptionsDialogTest, MemoryProposalsThatDoNotFitAreChosenAgain)
{
    struct Case {
        uint64_t totalMB, freeMB;
        QByteArray settings;
        const char* expected;
    };
    const Case cases[] = {
        // Saved 1024 does not fit in 900 free: 1536 by half the memory, then
        // the check moves to 4096 by the total and stops there.
        {4096, 900, "1024\r\n", "4096"},
        // 4096 proposed from 8192 does not fit in 4000 free: 3072, which fits.
        {8192, 4000, "", "3072"},
        // Proposal 256 from 600 does not fit in 200 free, but is already the
        // second proposal: nothing more runs, no message.
        {600, 200, "", "256"},
    };
    for (const Case& c : cases) {
        machine.system.memoryStatus = {c.totalMB * kMiB, c.freeMB * kMiB};
        // The file is removed so an earlier case's settings never leak; an empty settings case
        // then proposes from memory alone.
        QFile::remove(settingsPath());
        if (!c.settings.isEmpty())
            writeSettings(c.settings);
        auto dialog = load();
        EXPECT_EQ(c.expected, dialog->memoryLimitText()) << c.totalMB << "/" << c.freeMB;
    }
    // None of the re-chosen proposals shows a prompt, unlike the same check run from a list pick.
    EXPECT_TRUE(machine.prompt.shown.empty());
}

TEST_F(OptionsDialogTest, RamCheckRunsOnAChoiceFromTheListOnly)
{
    machine.system.memoryStatus = {8192 * kMiB, 4000 * kMiB};
    auto dialog = load();

    // 10240 is above the 8192 total, so it becomes 8192 without a message.
    choose(dialog->Combo1, "10240");
    EXPECT_EQ("8192", dialog->memoryLimitText());
    EXPECT_TRUE(machine.prompt.shown.empty());

    // 256 is kept, but the pick still shows kLowMemoryMessage exactly once.
    machine.prompt.expect(kLowMemoryMessage);
    choose(dialog->Combo1, "256");
    EXPECT_EQ("256", dialog->memoryLimitText());
    EXPECT_EQ(1u, machine.prompt.shown.size());

    // setEditText emits no activated signal, so 10240 stays even though it is above the total.
    dialog->Combo1->setEditText("10240"); // typed: no check
    EXPECT_EQ("10240", dialog->memoryLimitText());
    EXPECT_TRUE(machine.prompt.allConsumed());
}

TEST_F(OptionsDialogTest, DiskCheckFitsTheChoiceToThePrimaryDrive)
{
    struct Case {
        uint64_t freeBytes;
        const char* expected;
        int messages;
    };
    // Each case picks 400 with /data as primary drive. With 37.5 GiB free, 400 silently becomes
    // 30. With 7 GiB free it becomes 5, prompting twice. With half a GiB free, 400 stays.
    const Case cases[] = {
        {40265318400ull, "30", 0}, // 37.5 GiB
        {7 * kGiB, "5", 2},        // once from the nested check, once from the first
        {kGiB / 2, "400", 0},      // too little to judge: left as chosen
    };
    // Only the first three lines are written, so /data is the primary drive and the second drive
    // is empty.
    writeSettings("2048\r\n100\r\n/data\r\n");
    for (const Case& c : cases) {
        machine.system.free["/data"] = c.freeBytes;
        // shown is cleared per case so the prompt count belongs to this case alone.
        machine.prompt.shown.clear();
        for (int i = 0; i < c.messages; ++i)
            machine.prompt.expect(kLowDiskMessage);
        auto dialog = load();
        choose(dialog->Combo2, "400");
        EXPECT_EQ(c.expected, dialog->diskLimitText()) << c.freeBytes;
        EXPECT_EQ(size_t(c.messages), machine.prompt.shown.size()) << c.freeBytes;
        EXPECT_TRUE(machine.prompt.allConsumed());
    }
}

TEST_F(OptionsDialogTest, ChoosingADriveShowsItsFreeSpace)
{
    struct Case {
        uint64_t freeBytes;
        const char* label;
        const char* diskLimit;
        int messages;
    };
    const Case cases[] = {
        {0, "0", "10", 0},
        {250 * kGiB, "250", "100", 0},
        {3 * kGiB, "3", "2", 1},
    };
    for (const Case& c : cases) {
        machine.system.free["/data"] = c.freeBytes;
        machine.prompt.shown.clear();
        for (int i = 0; i < c.messages; ++i)
            machine.prompt.expect(kLowDiskMessage);
        auto dialog = load();
        // The count before the pick shows that choosing a drive pumps events exactly once.
        const int pumped = machine.events.count;
        choose(dialog->Combo5, "/data");
        EXPECT_EQ(c.label, dialog->Label12->text());
        EXPECT_EQ(c.diskLimit, dialog->diskLimitText());
        EXPECT_EQ(size_t(c.messages), machine.prompt.shown.size());
        EXPECT_EQ(pumped + 1, machine.events.count);
        // No second drive is chosen, so Label11 keeps "0".
        EXPECT_EQ("0", dialog->Label11->text());
    }

    // free["/data"] is still 3 GiB from the last case. Choosing the second drive updates only
    // Label11; Label12 and the disk limit keep their load values.
    auto dialog = load();
    const QString diskBefore = dialog->diskLimitText();
    choose(dialog->Combo3, "/");
    EXPECT_EQ("100", dialog->Label11->text());
    EXPECT_EQ("0", dialog->Label12->text());
    EXPECT_EQ(diskBefore, dialog->diskLimitText());
}

TEST_F(OptionsDialogTest, SettingsFileFillsTheControlsInLineOrder)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray tempPath = QFile::encodeName(temp.path());

    // With three lines, every later control keeps its default.
    writeSettings("2048\r\n40\r\n/data\r\n");
    {
        auto dialog = load();
        EXPECT_EQ("2048", dialog->memoryLimitText());
        EXPECT_EQ("40", dialog->diskLimitText());
        EXPECT_EQ("/data", dialog->Combo5->currentText());
        EXPECT_EQ("", dialog->Combo3->currentText());
        EXPECT_EQ("4096x4096", dialog->Combo4->currentText());
        EXPECT_EQ(0xFF00FFu, dialog->transparencyColor());
        EXPECT_EQ("JPG", dialog->largeTileFormat());
        EXPECT_EQ("", dialog->tempFolder());
    }

    // LF endings are read too. The spaces around 65280 are allowed, giving 0x00FF00. Lines after
    // the eighth raise no prompt.
    writeSettings("512\n40\n/data\n/\n2048x2048\n 65280 \nPNG\n" + tempPath + "\nlist\nmore\n");
    {
        auto dialog = load();
        EXPECT_EQ("2048x2048", dialog->Combo4->currentText());
        EXPECT_EQ(0x00FF00u, dialog->transparencyColor());
        EXPECT_EQ("PNG", dialog->largeTileFormat());
        EXPECT_EQ(temp.path(), dialog->tempFolder());
        // Loading with an existing temp folder writes a marker into it.
        EXPECT_TRUE(TempMarkerExists(temp.path()));
    }
    EXPECT_TRUE(machine.prompt.shown.empty());
}

TEST_F(OptionsDialogTest, BadColourLineIsReportedAndEndsTheLoad)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // 512 would not fit in 300 free and would be chosen again if the load went on.
    machine.system.memoryStatus = {16384 * kMiB, 300 * kMiB};
    // The sixth line "red" is not a number. Lines before it are applied; the load stops there.
    writeSettings("512\r\n\r\n/data\r\n/\r\n2048x2048\r\nred\r\nPNG\r\n"
                  + QFile::encodeName(temp.path()) + "\r\n");
    machine.prompt.expect("13 Type mismatch");
    auto dialog = load();

    // 512 stays because the memory re-check never ran. The format and temp folder keep their
    // defaults and no marker is written.
    EXPECT_EQ("512", dialog->memoryLimitText());
    EXPECT_EQ("/data", dialog->Combo5->currentText());
    EXPECT_EQ("2048x2048", dialog->Combo4->currentText());
    EXPECT_EQ(0xFF00FFu, dialog->transparencyColor());
    EXPECT_EQ("JPG", dialog->largeTileFormat());
    EXPECT_EQ("", dialog->tempFolder());
    // Although /data is the primary drive, its free space was never read, and the blank disk line
    // stays empty rather than becoming 50.
    EXPECT_EQ("0", dialog->Label12->text());
    EXPECT_EQ("", dialog->diskLimitText());
    EXPECT_FALSE(QFile::exists(temp.path() + "/temp.dir"));
    EXPECT_TRUE(machine.prompt.allConsumed());
}

TEST_F(OptionsDialogTest, TempFolderIsCheckedWhenTheDialogLoads)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString marker = temp.path() + "/temp.dir";

    // A folder that is gone is forgotten without a word.
    writeSettings("2048\r\n40\r\n\r\n\r\n4096x4096\r\n 255 \r\nJPG\r\n" + QFile::encodeName(temp.path())
                  + "/gone\r\n");
    EXPECT_EQ("", load()->tempFolder());

    // An existing folder gets a fresh marker.
    writeSettings("2048\r\n40\r\n\r\n\r\n4096x4096\r\n 255 \r\nJPG\r\n" + QFile::encodeName(temp.path())
                  + "\r\n");
    {
        // The old marker is longer than the new one. The exact bytes read back show the marker is
        // rewritten whole, with no old tail left.
        QFile stale(marker);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("old contents that are longer than the marker\r\n");
    }
    EXPECT_EQ(temp.path(), load()->tempFolder());
    EXPECT_EQ("T$ Dir$ H-%^@)(\r\n", readBytes(marker));
    EXPECT_TRUE(machine.prompt.shown.empty());

    // A marker that cannot be written is an error that ends the load.
    ASSERT_TRUE(QFile::remove(marker));
    // A folder at the marker path makes the write fail; the temp folder is still shown.
    ASSERT_TRUE(QDir().mkdir(marker));
    machine.prompt.expect("75 Path/File access error");
    EXPECT_EQ(temp.path(), load()->tempFolder());
    EXPECT_TRUE(machine.prompt.allConsumed());
}

TEST_F(OptionsDialogTest, CancelEscAndCloseBoxAlwaysUnload)
{
    struct Case {
        const char* way;
        void (*close)(OptionsDialog&);
    };
    const Case cases[] = {
        {"Cancel", [](OptionsDialog& d) { d.cmdCancel->click(); }},
        {"close box", [](OptionsDialog& d) { d.close(); }},
        {"Esc",
         [](OptionsDialog& d) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(&d, &esc);
         }},
    };
    for (const Case& c : cases) {
        // EnvReady is reset each round so any close path that set it would show.
        session.EnvReady = 0;
        auto dialog = load();
        dialog->show();
        ASSERT_FALSE(dialog->unloadRequested());
        c.close(*dialog);
        EXPECT_TRUE(dialog->unloadRequested()) << c.way;
        EXPECT_FALSE(dialog->isVisible()) << c.way;
        EXPECT_EQ(QDialog::Rejected, dialog->result()) << c.way;
        EXPECT_EQ(0, session.EnvReady);
    }
    // No way of closing writes the settings file.
    EXPECT_FALSE(QFile::exists(settingsPath()));
    EXPECT_TRUE(machine.prompt.shown.empty());
}

TEST_F(OptionsDialogTest, OkWithoutTempFolderReportsAndStaysOpen)
{
    setSentinels();
    auto dialog = load();
    dialog->show();
    machine.prompt.expect(kScratchFolderMessage);
    dialog->cmdOK->click();

    EXPECT_EQ(0, session.EnvReady);
    EXPECT_FALSE(dialog->unloadRequested());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(machine.prompt.allConsumed());
    EXPECT_TRUE(QFile::exists(settingsPath())); // applied before set env failed
    expectSentinels();
}

TEST_F(OptionsDialogTest, OkWithTempFolderSavesSetsTheEnvironmentAndCloses)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    auto dialog = load();
    dialog->show();

    // Queues the folder dialog's answer; Command1 opens that dialog with the title checked below.
    machine.dialogs.folderAnswers.push_back(temp.path());
    dialog->Command1->click();
    EXPECT_EQ((QStringList{"Path to TEMP folder"}), machine.dialogs.folderTitles);
    EXPECT_EQ(temp.path(), dialog->tempFolder());

    dialog->Combo1->setEditText("1024");
    dialog->Combo2->setEditText("40");
    dialog->Combo5->setEditText("/data");
    dialog->cmdOK->click();

    // Eight CRLF lines are saved. The fourth is empty because no second drive was chosen. 16711935
    // is 0xFF00FF in decimal, written with a space on each side.
    EXPECT_EQ("1024\r\n40\r\n/data\r\n\r\n4096x4096\r\n 16711935 \r\nJPG\r\n"
                  + QFile::encodeName(temp.path()) + "\r\n",
              readBytes(settingsPath()));
    EXPECT_EQ("T$ Dir$ H-%^@)(\r\n", readBytes(temp.path() + "/temp.dir"));
    EXPECT_EQ(1, session.EnvReady);
    EXPECT_TRUE(dialog->unloadRequested());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(QDialog::Accepted, dialog->result());

    EXPECT_EQ(QFile::encodeName(temp.path()), qgetenv("MAGICK_TMPDIR"));
    EXPECT_EQ("40GiB", qgetenv("MAGICK_DISK_LIMIT"));
    EXPECT_EQ("1024MiB", qgetenv("MAGICK_MEMORY_LIMIT"));
    EXPECT_EQ("4096MiB", qgetenv("MAGICK_MAP_LIMIT"));
    // MagickLimit reads the limits back from ImageMagick, showing the values reached it and not
    // only the environment.
    EXPECT_EQ(40 * kGiB, MagickLimit(MagickResource::Disk));
    EXPECT_EQ(1024 * kMiB, MagickLimit(MagickResource::Memory));
    EXPECT_EQ(4096 * kMiB, MagickLimit(MagickResource::Map));
    EXPECT_TRUE(machine.prompt.shown.empty());
}

TEST_F(OptionsDialogTest, SavedRedComesBackAsRedAndIsSavedAgain)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    writeSettings("1024\r\n40\r\n\r\n\r\n4096x4096\r\n 255 \r\nJPG\r\n" + QFile::encodeName(temp.path())
                  + "\r\n");
    auto dialog = load();
    EXPECT_EQ(255u, dialog->transparencyColor());
    // 255 puts its byte in the red channel, so the swatch shows pure red.
    EXPECT_EQ(QColor(255, 0, 0), dialog->Label8->palette().color(QPalette::Window));

    dialog->cmdApply->click();
    const QList<QByteArray> lines = readBytes(settingsPath()).split('\n');
    ASSERT_GE(lines.size(), 6);
    // The sixth line keeps its padding, and its '\r' remains after splitting on '\n'.
    EXPECT_EQ(" 255 \r", lines[5]);
    // Apply runs the environment step too, setting EnvReady.
    EXPECT_EQ(1, session.EnvReady);
}

TEST_F(OptionsDialogTest, FailedSetEnvIsReportedAndChangesNothing)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // temp.dir taken by a folder: the marker cannot be written (not a missing path).
    QTemporaryDir blocked;
    ASSERT_TRUE(blocked.isValid());
    ASSERT_TRUE(QDir(blocked.path()).mkdir("temp.dir"));

    // An old marker that can no longer be written: the write failure alone must
    // fail the step.
    QTemporaryDir stale;
    ASSERT_TRUE(stale.isValid());
    // The link makes the marker exist, as the check below confirms, while a write through it to
    // /proc/version fails.
    ASSERT_TRUE(QFile::link("/proc/version", stale.path() + "/temp.dir"));
    ASSERT_TRUE(TempMarkerExists(stale.path()));

    // The folders are none, missing, blocked by a folder, and an unwritable marker. Each must show
    // kScratchFolderMessage, clear EnvReady and leave every sentinel in place.
    const QString folders[] = {QString(), temp.path() + "/gone", blocked.path(), stale.path()};
    for (const QString& folder : folders) {
        session.EnvReady = 1;
        setSentinels();
        auto dialog = load();
        dialog->Label16->setText(folder);
        machine.prompt.expect(kScratchFolderMessage);
        dialog->Command2->click();
        EXPECT_EQ(0, session.EnvReady) << folder.toStdString();
        EXPECT_TRUE(machine.prompt.allConsumed()) << folder.toStdString();
        expectSentinels();
    }
}

TEST_F(OptionsDialogTest, UnwritableSettingsFileStopsApply)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // A folder where the file should be: it cannot be replaced.
    ASSERT_TRUE(QDir(machine.programDir()).mkdir("settings.ini"));

    // With EnvReady already 1 the failed save still unloads the dialog; with 0 it stays open.
    for (float envReady : {0.0f, 1.0f}) {
        session.EnvReady = envReady;
        setSentinels();
        auto dialog = load();
        dialog->show();
        dialog->Label16->setText(temp.path());
        machine.prompt.expect("75 Path/File access error");
        dialog->cmdOK->click();

        EXPECT_TRUE(machine.prompt.allConsumed());
        EXPECT_EQ(envReady, session.EnvReady);
        EXPECT_EQ(envReady != 0, dialog->unloadRequested()) << envReady;
        EXPECT_EQ(envReady == 0, dialog->isVisible()) << envReady;
        // No marker shows that set env never ran after the save failed.
        EXPECT_FALSE(QFile::exists(temp.path() + "/temp.dir")); // set env did not run
        expectSentinels();
    }
}

TEST_F(OptionsDialogTest, ColourSwatchTakesTheColourTheDialogHolds)
{
    auto dialog = load();
    // A press and release at (2,2) on the swatch count as one click on it.
    auto clickSwatch = [&] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog->Label8, &press);
        QCoreApplication::sendEvent(dialog->Label8, &release);
    };

    machine.dialogs.colorAnswers.push_back(0x123456u);
    clickSwatch();
    EXPECT_EQ(0x123456u, dialog->transparencyColor());
    // The colour is held with red in the low byte: 0x123456 shows as red 0x56, green 0x34, blue
    // 0x12.
    EXPECT_EQ(QColor(0x56, 0x34, 0x12), dialog->Label8->palette().color(QPalette::Window));

    // Cancelled: the colour last chosen in the dialog stays.
    machine.dialogs.colorAnswers.push_back(std::nullopt);
    clickSwatch();
    EXPECT_EQ(0x123456u, dialog->transparencyColor());

    // A fresh load cancelled keeps the saved colour (magenta by default),
    // never turning it black.
    auto reloaded = load();
    const uint32_t saved = reloaded->transparencyColor();
    reloaded->Label8_Click();
    EXPECT_EQ(saved, reloaded->transparencyColor());
    EXPECT_EQ(0xFF00FFu, saved);
}

} // namespace
} // namespace zr
