// Save Project, Save Project As and Open Project through the main window,
// with the dialogs and the image and folder openers answered by the fakes.
#include "shell/ProjectFile.h"
#include "shell/gui/MainWindow.h"
#include "shell/gui/ColorSwatch.h"
#include "support/CutProcess.h"
#include "support/FifoWatch.h"
#include "support/IntakeFixtures.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

// Drives the main window's Save Project, Save Project As and Open Project handlers end to end.
// Each fixture helper queues an answer on a fake dialog and then calls the window's handler, so no
// dialog blocks and each request the window makes can be checked afterwards. Saving is compared
// with golden files under data/project next to this source. Loading is checked by a round trip: a
// saved file is reopened after a restart and saved again, and the two files must hold the same
// bytes. Broken and hostile files are built line by line, and their messages are queued with
// machine.prompt.expect and checked with allConsumed or shown. kPairHint is the text the pair
// switch shows each time it is ticked, whether by hand or from a file.
const QString kPairHint =
    QStringLiteral("Please add first the High Resolution Image then add the low resolution Image.");
const QString kOverwrite = QStringLiteral("The Target Project already Exists. Do you want to overwrite ?");

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array, so a missing file compares equal to an
    // empty one and never to written content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of a golden project file.
QStringList GoldenLines(const QString& name)
{
    // The path is built from this source's own folder, so the golden files are found wherever the
    // tests run from. Splitting on CR LF after a final CR LF leaves an empty last element, so
    // joining the lines again with CR LF puts that ending back.
    return QString::fromUtf8(ReadAll(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/data/project/" + name))
        .split("\r\n");
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Truncate matters because several tests overwrite a file they wrote before, and a shorter
    // second write must not keep the tail of the first.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList Items(const QListWidget* list)
{
    QStringList out;
    // Collects the texts in list order, so a comparison with a QStringList also checks the order
    // in which items were added or restored.
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

bool Requested(const QObject* control)
{
    // Reads a dynamic property; if it was never set, the invalid QVariant converts to false.
    return control->property("requestedEnabled").toBool();
}

class ProjectTest : public StartedWindowTest {
protected:
    // A georeferenced square image; made under a plain name, then moved, so
    // the folder may hold any character.
    QString image(const QString& folder, const QString& name, int side, double west = 10, double north = 50)
    {
        // mkpath also creates nested folders such as "deep/down/a", and it succeeds when the
        // folder already exists, so several images can share one folder.
        QDir(data.path()).mkpath(folder);
        // Each image is first made as made.png at the top of the data folder and renamed away at
        // once, so that name is free again for the next call.
        const QString made = MakeImage(data.path() + "/made.png", side, side, "gradient:red-blue");
        const QString target = data.path() + "/" + folder + "/" + name + ".png";
        // QFile::rename does not overwrite an existing target, so this fails if the same folder
        // and name are used twice.
        EXPECT_TRUE(QFile::rename(made, target));
        // The world file takes the image's base name with a .pgw extension. The removal tests
        // delete or replace exactly this file to make the georeference go missing.
        WriteWorld(data.path() + "/" + folder + "/" + name + ".pgw", WorldLines(west, north, 0.0001));
        return target;
    }

    void openImage(const QString& file)
    {
        // The answer is queued before the handler runs, because the fake dialog hands out queued
        // answers. With no answer queued the dialog counts as cancelled, which
        // SaveAsksBeforeReplacingAndSaveReusesTheFileName relies on.
        machine.dialogs.openAnswers.push_back(file);
        w->mnuFileOpen_Click();
    }

    void saveAs(const QString& file)
    {
        machine.dialogs.saveAnswers.push_back(file);
        w->mnuFileSaveAs_Click();
    }

    void openProject(const QString& file)
    {
        machine.dialogs.openAnswers.push_back(file);
        w->menopenproj_Click();
    }

    // Closes the window and starts the program again on the same machine.
    void restart()
    {
        // The old window is destroyed before the new one is built, so nothing from the first
        // session survives except what the machine holds, such as files on disk and the fake
        // dialogs' recorded state.
        w.reset();
        w = std::make_unique<MainWindow>(machine.platform());
        w->start();
        // Clearing these records means expectRoundTrip counts only the requests made by reopening:
        // exactly one file request, and no folder chooser.
        machine.dialogs.openRequests.clear();
        machine.dialogs.folderTitles.clear();
    }

    // Saves, restarts, opens the file again and saves that under a new name:
    // the two files must be the same bytes.
    void expectRoundTrip(const QString& name)
    {
        const QString first = path(name + ".zmr");
        saveAs(first);
        // This is an ASSERT, because if the first save did not take the name, reopening and
        // comparing would only repeat the same failure.
        ASSERT_EQ(w->Projectfilename->text(), first);
        restart();
        openProject(first);
        // One open request shows that the load reopened the project's image or folder from the
        // stored path without asking the user.
        EXPECT_EQ(machine.dialogs.openRequests.size(), 1u) << "the opener asked for a file";
        EXPECT_TRUE(machine.dialogs.folderTitles.isEmpty()) << "the folder chooser asked for a folder";
        EXPECT_EQ(w->Projectfilename->text(), first);
        EXPECT_EQ(w->statusText(), "Project file " + first + " was loaded successfully!");
        const QString second = path(name + "-again.zmr");
        saveAs(second);
        // Both files are compared as std::string so that gtest prints the differing bytes when
        // they do not match.
        EXPECT_EQ(ReadAll(second).toStdString(), ReadAll(first).toStdString());
    }
};

TEST_F(ProjectTest, SaveWritesTheSingleImageFileByteForByte)
{
    // Every field the save writes is given a distinct value here, so the golden file single.zmr
    // fixes both the order of the lines and their exact text.
    w->Projectimage->setText("/maps/north/area.jpg");
    w->Check5->setChecked(true);
    w->pathtogoogle->setText("/opt/google/earth/pro/google-earth-pro");
    w->kmlpath->setText("/maps/north");
    w->Check3->setChecked(true);
    w->Text11->setText("http://localhost/tiles");
    w->Label1->setText("2048");
    w->Label2->setText("2048");
    w->Label3->setText("24");
    w->Label4->setText("72");
    w->Check4->setChecked(true); // the format becomes PNG
    SetSwatchColor(w->Label25, 255);
    w->Combo4->setEditText("HIGH");
    w->projdir->setText("/maps/north");
    w->imagename->setText("area");
    w->Combo5->setEditText("90");

    const QString file = path("single.zmr");
    saveAs(file);
    // The golden file sits beside this source, not in the test's data folder, so the last check of
    // this test still sees only the written file.
    const QString golden = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/data/project/single.zmr";
    EXPECT_EQ(ReadAll(file).toStdString(), ReadAll(golden).toStdString());
    ASSERT_EQ(machine.dialogs.saveRequests.size(), 1u);
    const FileDialogRequest& asked = machine.dialogs.saveRequests[0];
    EXPECT_EQ(asked.filter, "ZMR Project Files (*.zmr)|*.zmr");
    // Myproject.zmr is the name the dialog proposes, since the project has no file name yet.
    EXPECT_EQ(asked.fileName, "Myproject.zmr");
    // kmlpath and projdir both hold /maps/north, so this check cannot tell which of the two
    // supplies the dialog's starting folder.
    EXPECT_EQ(asked.initialDir, "/maps/north");
    EXPECT_EQ(w->Projectfilename->text(), file);
    // After a successful save, dosave reads "0" here and after every other save and refusal in
    // these tests.
    EXPECT_EQ(w->dosave->text(), "0");
    EXPECT_EQ(w->statusText(), "Project file " + file + " was saved!");
    // Nothing but the file is left in its folder.
    EXPECT_EQ(QDir(data.path()).entryList(QDir::Files), QStringList{"single.zmr"});
}

TEST_F(ProjectTest, SaveAsksBeforeReplacingAndSaveReusesTheFileName)
{
    const QString file = path("p.zmr");
    // The existing content is not a project, so any overwrite would be easy to see: the replaced
    // file starts with the project header instead.
    WriteAll(file, "earlier\r\n");

    // Cancelled dialog: silent, nothing written.
    w->mnuFileSaveAs_Click();
    EXPECT_EQ(ReadAll(file), "earlier\r\n");
    EXPECT_EQ(w->dosave->text(), "0");

    // An existing file and No: unchanged, and the project keeps no file name.
    machine.prompt.expect(kOverwrite, PromptAnswer::No);
    saveAs(file);
    EXPECT_EQ(ReadAll(file), "earlier\r\n");
    // After declining, the project has no file name at all, so a later Save asks again instead of
    // writing to the declined file.
    EXPECT_TRUE(w->Projectfilename->text().isEmpty());
    ASSERT_EQ(machine.prompt.shown.size(), 1u);
    EXPECT_EQ(machine.prompt.shown[0].title, "ZMR Project already Exists");
    EXPECT_EQ(machine.prompt.shown[0].buttons, PromptButtons::YesNoDefaultNo);
    EXPECT_EQ(machine.prompt.shown[0].icon, PromptIcon::Critical);

    // Yes: replaced.
    machine.prompt.expect(kOverwrite, PromptAnswer::Yes);
    saveAs(file);
    EXPECT_TRUE(ReadAll(file).startsWith("#ZMR Project File\r\n"));
    EXPECT_EQ(w->Projectfilename->text(), file);

    // Save writes the project's own file again without a question.
    w->projname->setText("Renamed");
    const size_t dialogs = machine.dialogs.saveRequests.size();
    // The toolbar path with the key "Save" is tested here; the menu path is tested below. An
    // unchanged dialog count shows that neither path opens the dialog once the project has a file
    // name.
    w->tbToolBar_ButtonClick("Save");
    EXPECT_EQ(machine.dialogs.saveRequests.size(), dialogs);
    // Renamed is surrounded by CR LF, which shows it was written as a whole line of its own and
    // that the file was written again, not left as before.
    EXPECT_TRUE(ReadAll(file).contains("\r\nRenamed\r\n"));
    EXPECT_EQ(w->dosave->text(), "0");

    // Save on a project without a file name asks like Save As.
    w->mnuFileClose_Click();
    // No answer is queued here either, so the dialog raised by Save on the closed project counts
    // as cancelled, and dosave stays "0".
    w->mnuFileSave->trigger();
    EXPECT_EQ(machine.dialogs.saveRequests.size(), dialogs + 1);
    EXPECT_EQ(w->dosave->text(), "0");
}

// Open Project lists only what its filter matches, so a name typed without
// the extension is saved with it, and the question about replacing a file is
// asked of the name that is written.
TEST_F(ProjectTest, SaveAsGivesTheNameTheProjectExtension)
{
    struct Case {
        const char* typed;
        const char* written;
    };
    // Each typed name shows one rule. A name with no extension, or with a different one such as
    // ".v2", gets ".zmr" added. A trailing dot is completed to ".zmr" instead of becoming "..zmr".
    // An existing ".zmr" in any letter case is kept as typed.
    const Case cases[] = {
        {"proj2048", "proj2048.zmr"},
        {"survey.v2", "survey.v2.zmr"},
        {"trailing.", "trailing.zmr"},
        {"Upper.ZMR", "Upper.ZMR"},
        {"plain.zmr", "plain.zmr"},
    };
    w->projname->setText("Survey");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each pass saves under a new name and then reopens the written file, so each case starts
        // from the state the previous load left.
        saveAs(path(c.typed));
        const QString written = path(c.written);
        EXPECT_TRUE(ReadAll(written).startsWith("#ZMR Project File\r\n"));
        EXPECT_EQ(w->Projectfilename->text(), written);
        EXPECT_EQ(w->statusText(), "Project file " + written + " was saved!");

        // Listed by the Open Project dialog's own filter.
        machine.dialogs.openRequests.clear();
        openProject(written);
        ASSERT_EQ(machine.dialogs.openRequests.size(), 1u);
        const QString shown = TranslateFilter(machine.dialogs.openRequests[0].filter);
        // Takes the text between the first "(" and the next ")" of the filter as it is shown. For
        // "ZMR Project Files (*.zmr)" this gives "*.zmr", which is then split into separate
        // patterns.
        const QString patterns = shown.section('(', 1).section(')', 0, 0);
        // QDir matches name filters without regard to letter case unless QDir::CaseSensitive is
        // given, so Upper.ZMR counts as listed here.
        EXPECT_TRUE(QDir(data.path()).entryList(patterns.split(' '), QDir::Files).contains(c.written))
            << shown.toStdString();
        EXPECT_EQ(w->Projectfilename->text(), written);
    }
    // The typed name without an extension must never appear as a file of its own.
    EXPECT_FALSE(QFile::exists(path("proj2048")));

    // The file the typed name becomes exists: asked about, and kept on No.
    const QString existing = path("proj2048.zmr");
    WriteAll(existing, "earlier\r\n");
    // The overwrite question is asked about proj2048.zmr, the name that would be written, even
    // though proj2048 as typed does not exist.
    machine.prompt.expect(kOverwrite, PromptAnswer::No);
    saveAs(path("proj2048"));
    EXPECT_EQ(ReadAll(existing), "earlier\r\n");
    EXPECT_FALSE(QFile::exists(path("proj2048")));
    EXPECT_TRUE(machine.prompt.allConsumed());
}

TEST_F(ProjectTest, AFailedSaveKeepsThePreviousFileAndTheProjectFileName)
{
    const QString file = path("good.zmr");
    saveAs(file);
    const QByteArray good = ReadAll(file);

    // A folder item the format cannot keep: refused before any dialog.
    w->Check2->setChecked(true);
    // The list entry holds a comma. FolderListFile below writes the folder list as one
    // comma-separated line, so such a folder could not be read back as a single entry.
    w->List2->addItem(data.path() + "/north,south");
    machine.prompt.expectAny();
    // dosave is set to "1" first, so the "0" checked below shows that the refusal also clears it.
    w->dosave->setText("1");
    w->mnuFileSaveAs_Click();
    ASSERT_EQ(machine.prompt.shown.size(), 1u);
    EXPECT_TRUE(machine.prompt.shown[0].text.contains("/north,south\" of the list of tiles folders holds a comma"))
        << machine.prompt.shown[0].text.toStdString();
    EXPECT_EQ(ReadAll(file), good);
    EXPECT_EQ(w->dosave->text(), "0");
    // The count of 1 is the good save at the start of this test, so the refused Save As never
    // reached its dialog.
    EXPECT_EQ(machine.dialogs.saveRequests.size(), 1u);

    // A file that cannot be written: said so, the name stays the old one.
    w->List2->clear();
    machine.prompt.expectAny();
    // The missing folders make the file impossible to create. The old file name and the old file's
    // bytes must both survive.
    saveAs(data.path() + "/missing/folder/p.zmr");
    ASSERT_EQ(machine.prompt.shown.size(), 2u);
    EXPECT_TRUE(machine.prompt.shown[1].text.startsWith("The project file " + data.path() + "/missing/folder/p.zmr could not be saved"))
        << machine.prompt.shown[1].text.toStdString();
    EXPECT_EQ(w->Projectfilename->text(), file);
    EXPECT_EQ(ReadAll(file), good);
    EXPECT_NE(w->statusText(), "Project file " + data.path() + "/missing/folder/p.zmr was saved!");
}

TEST_F(ProjectTest, CancellingOpenProjectKeepsTheCurrentProject)
{
    // An image opened first gives the project something to lose, so a cancelled open that reset
    // the project would show up in Projectimage and in Command25.
    const QString img = image("n", "area", 1024);
    openImage(img);
    ASSERT_TRUE(w->Command25->isEnabled());
    w->tbToolBar_ButtonClick("openproject");
    // Request 0 is the image open. Request 1 is the project open, which gets no answer and so
    // counts as cancelled.
    ASSERT_EQ(machine.dialogs.openRequests.size(), 2u);
    EXPECT_EQ(machine.dialogs.openRequests[1].title, "Open");
    EXPECT_EQ(machine.dialogs.openRequests[1].filter, "ZMR Project Files (*.zmr)|*.zmr");
    EXPECT_EQ(w->Projectimage->text(), img);
    EXPECT_TRUE(w->Command25->isEnabled());
    EXPECT_TRUE(machine.prompt.shown.empty());
}

TEST_F(ProjectTest, SingleImageProjectComesBackWithEveryOption)
{
    // The folder holds a space, "&", "%" and a non-ASCII letter, and the project name holds a
    // comma. All must survive writing and reading unchanged.
    const QString img = image(QString::fromUtf8("Nord & Süd 100%"), "area one", 1024);
    openImage(img);
    w->Check4->setChecked(true);
    w->Combo4->setEditText("HIGH");
    w->Combo5->setEditText("75");
    w->Combo1->setEditText("512x512");
    w->projname->setText(QString::fromUtf8("Région, Nord"));
    w->Check3->setChecked(true);
    w->Check1->setChecked(true);
    w->Text11->setText("http://example.org/tiles/");
    // The colour dialog answers 0x00FF00, which the restored label must show as "RGB(0, 255, 0)".
    machine.dialogs.colorAnswers.push_back(0x00FF00u);
    w->Label25_Click();
    ASSERT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();

    expectRoundTrip("single");
    EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    EXPECT_EQ(w->Projectimage->text(), img);
    EXPECT_EQ(w->Combo2->currentText(), "PNG");
    // Combo2 being disabled after the load shows that restoring Check4 ran its change handler, and
    // not only set the tick.
    EXPECT_FALSE(w->Combo2->isEnabled()); // Check4's handler ran
    EXPECT_TRUE(w->Text11->isEnabled());  // and Check1's
    EXPECT_EQ(w->Label26->text(), "RGB(0, 255, 0)");
    EXPECT_TRUE(w->Command25->isEnabled());
    EXPECT_EQ(w->state().SizeClass1024, 1.0f);
    EXPECT_EQ(w->state().ProjectLoadPending, 0.0f);
}

TEST_F(ProjectTest, TilesFolderProjectIsTakenAgainWithoutTheFolderChooser)
{
    const QString folder = QFileInfo(image("tiles dir", "a", 1024)).path();
    // A second image in the same folder; the folder, not either image, is what the project stores.
    image("tiles dir", "b", 1024, 10.1024);
    machine.dialogs.folderAnswers.push_back(folder);
    // Command14 takes the queued folder. The round trip then asserts that the folder chooser is
    // never asked again on load.
    w->Command14_Click();
    ASSERT_TRUE(w->Command25->isEnabled());

    expectRoundTrip("tiles");
    EXPECT_EQ(w->tilesdirr->text(), folder);
    EXPECT_EQ(w->state().Level4096Path, folder);
    EXPECT_TRUE(w->Command25->isEnabled());
    EXPECT_EQ(w->state().SizeClass1024, 1.0f);
}

TEST_F(ProjectTest, FolderListProjectRestoresTheListAndOpensNothing)
{
    const QString a = QFileInfo(image(QString::fromUtf8("été"), "a", 1024)).path();
    const QString b = QFileInfo(image("b & c", "b", 1024, 20)).path();
    w->Check2->setChecked(true);
    for (const QString& folder : {a, b}) {
        machine.dialogs.folderAnswers.push_back(folder);
        // Command14 chooses a folder and Command15 adds it to List2. A folder answer is queued
        // before each pair of calls.
        w->Command14_Click();
        w->Command15_Click();
    }
    ASSERT_EQ(Items(w->List2), QStringList({a, b}));

    expectRoundTrip("folders");
    EXPECT_EQ(Items(w->List2), QStringList({a, b}));
    EXPECT_TRUE(w->Check2->isChecked());
    EXPECT_TRUE(w->List2->isEnabled());
    EXPECT_TRUE(w->Command15->isEnabled());
    // A folder-list project restores only the list, and the single image and the tiles folder stay
    // empty.
    EXPECT_TRUE(w->Projectimage->text().isEmpty());
    EXPECT_TRUE(w->tilesdirr->text().isEmpty());
    EXPECT_TRUE(w->Command25->isEnabled());
}

TEST_F(ProjectTest, PairProjectRestoresThePairAfterItsSwitch)
{
    const QString high = image("hi", "high", 1024);
    const QString low = image("lo", "low", 1024);
    // Ticking Check6 by hand shows the hint once. It is expected here before the tick.
    machine.prompt.expect(kPairHint);
    w->Check6->setChecked(true);
    openImage(high);
    // Command11 adds the image just opened to the pair. It is called after each open, high first,
    // then low.
    w->Command11_Click();
    openImage(low);
    w->Command11_Click();
    ASSERT_TRUE(w->Command25->isEnabled());

    // Ticking the pair switch from the file says what it always says.
    machine.prompt.expect(kPairHint);
    expectRoundTrip("pair");
    EXPECT_TRUE(machine.prompt.allConsumed());
    EXPECT_EQ(Items(w->List1), QStringList({high, low}));
    // List3 holds the folder of each image in List1, in the same order.
    EXPECT_EQ(Items(w->List3), QStringList({data.path() + "/hi", data.path() + "/lo"}));
    EXPECT_TRUE(w->Command11->isEnabled());
    EXPECT_TRUE(w->Command25->isEnabled());
}

// A folder-list project file of n lines with its own header lines.
QByteArray FolderListFile(const QString& folderA, const QString& folderB, const QStringList& extra = {},
                          const QString& line1 = "#ZMR Project File", const QString& line2 = "#----------------")
{
    QStringList lines{line1, line2, "", " 0 ", " 1 ", "", folderA + "," + folderB + ",", "/opt/ge", "/out", " 1 "};
    lines += extra;
    // join puts CR LF only between lines, so the final CR LF is added by hand.
    return lines.join("\r\n").toUtf8() + "\r\n";
}

TEST_F(ProjectTest, ShortLongAndHeaderlessFilesAreRead)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"short", FolderListFile("/m/a", "/m/b")},
        {"long", FolderListFile("/m/a", "/m/b",
                                QStringList{"http://x", "Long", "", "", "", "", "256x256", "GIF", " 0 ", " 0 ",
                                            "HIGH", "", "", "", "", " 0 ", " 0 ", "", "", "90", "", "more", " 7 ", "x"})},
        {"headerless", FolderListFile("/m/a", "/m/b", {}, "my notes", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These values are set before each load, so the checks below can tell that the load reset
        // them.
        w->projname->setText("Before");
        w->Combo4->setEditText("HIGH");
        const QString file = path(QString::fromLatin1(c.name) + ".zmr");
        WriteAll(file, c.bytes);
        openProject(file);
        EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
        EXPECT_EQ(Items(w->List2), QStringList({"/m/a", "/m/b"}));
        EXPECT_EQ(w->kmlpath->text(), "/out");
        EXPECT_TRUE(w->Check3->isChecked());
        EXPECT_TRUE(w->Command25->isEnabled());
        EXPECT_EQ(w->Projectfilename->text(), file);
        if (QByteArray(c.name) == "long") {
            EXPECT_EQ(w->projname->text(), "Long");
            EXPECT_EQ(w->Combo5->currentText(), "90");
        } else {
            // Lines the file does not have keep the reset's values.
            EXPECT_EQ(w->projname->text(), "Default");
            EXPECT_EQ(w->Combo4->currentText(), "LOW");
        }
    }
}

TEST_F(ProjectTest, TheTransparencySwitchIsRestoredAfterTheFormat)
{
    // A file whose format line disagrees with its transparency switch.
    QStringList lines = GoldenLines("folders.zmr");
    ASSERT_GE(lines.size(), 31);
    ASSERT_EQ(lines[17], "GIF");
    lines[18] = " 1 ";
    const QString file = path("transparent.zmr");
    WriteAll(file, lines.join("\r\n").toUtf8());
    openProject(file);
    EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    EXPECT_TRUE(w->Check4->isChecked());
    // The format ends as PNG and cannot be edited. This only happens if the switch is applied
    // after the format line has been read.
    EXPECT_EQ(w->Combo2->currentText(), "PNG");
    EXPECT_FALSE(w->Combo2->isEnabled());
    EXPECT_EQ(SwatchColor(w->Label25), 0xFF0000u);
    EXPECT_EQ(w->Label26->text(), "RGB(0, 0, 255)");
    EXPECT_EQ(w->Text11->text(), "http://example.org/t/");
    EXPECT_EQ(w->state().Level4096Path, "/maps/b");
}

TEST_F(ProjectTest, AFileThatFailsToLoadLeavesNothingOfItself)
{
    const QString good = path("good.zmr");
    WriteAll(good, FolderListFile("/m/a", "/m/b"));
    openProject(good);
    ASSERT_EQ(w->Projectfilename->text(), good);

    QStringList lines = GoldenLines("folders.zmr");
    ASSERT_GE(lines.size(), 31);
    lines[19] = "blue";
    const QString bad = path("bad colour.zmr");
    WriteAll(bad, lines.join("\r\n").toUtf8());
    machine.prompt.expectAny();
    openProject(bad);
    ASSERT_EQ(machine.prompt.shown.size(), 1u);
    const QString message = machine.prompt.shown[0].text;
    EXPECT_TRUE(message.startsWith("13 Type mismatch")) << message.toStdString();
    EXPECT_TRUE(message.contains("line 20 of the project file " + bad)) << message.toStdString();
    // Reset whole: neither the old project nor the lines before line 20.
    EXPECT_EQ(w->List2->count(), 0);
    EXPECT_FALSE(w->Check2->isChecked());
    EXPECT_TRUE(w->Projectfilename->text().isEmpty());
    EXPECT_TRUE(w->kmlpath->text().isEmpty());
    EXPECT_EQ(w->projname->text(), "Default");
    EXPECT_FALSE(w->Command25->isEnabled());

    // A file that is not there.
    machine.prompt.expectAny();
    // A missing file gives a "53 File not found" message that names the full path.
    openProject(path("gone.zmr"));
    ASSERT_EQ(machine.prompt.shown.size(), 2u);
    EXPECT_TRUE(machine.prompt.shown[1].text.startsWith("53 File not found")) << machine.prompt.shown[1].text.toStdString();
    EXPECT_TRUE(machine.prompt.shown[1].text.contains(path("gone.zmr")));
}

TEST_F(ProjectTest, AProjectWhoseImageIsGoneIsClosedAndNotCalledLoaded)
{
    const QString img = image("gone", "area", 1024);
    openImage(img);
    const QString file = path("p.zmr");
    saveAs(file);
    // Only the world file is removed and the image stays. The opener's own message about the
    // missing .pgw is the only prompt.
    QFile::remove(data.path() + "/gone/area.pgw");
    restart();
    machine.prompt.expectAny(); // the opener's missing world file
    openProject(file);
    ASSERT_EQ(machine.prompt.shown.size(), 1u);
    EXPECT_TRUE(machine.prompt.shown[0].text.contains("area.pgw")) << machine.prompt.shown[0].text.toStdString();
    EXPECT_TRUE(w->Projectimage->text().isEmpty());
    EXPECT_TRUE(w->Projectfilename->text().isEmpty());
    // The status must not claim success, because the image could not be opened.
    EXPECT_FALSE(w->statusText().contains("loaded successfully")) << w->statusText().toStdString();
}

// The image itself has moved (its world file stayed): the message names the
// image, not its world file.
TEST_F(ProjectTest, AProjectWhoseImageHasMovedNamesTheImage)
{
    const QString img = image("moved", "area", 1024);
    openImage(img);
    const QString file = path("p.zmr");
    saveAs(file);
    // The image is moved to the data folder's top level, while its world file stays behind with
    // the old path.
    ASSERT_TRUE(QFile::rename(img, data.path() + "/area.png"));
    restart();
    machine.prompt.expect("The image '" + img
                          + "' cannot be found: it has been moved, renamed or deleted. Open it from where it is now.");
    openProject(file);
    EXPECT_TRUE(machine.prompt.allConsumed());
    EXPECT_TRUE(w->Projectimage->text().isEmpty());
    EXPECT_TRUE(w->Projectfilename->text().isEmpty());
    EXPECT_FALSE(w->statusText().contains("loaded successfully")) << w->statusText().toStdString();
}

// A FIFO where the project file, its image or a pair image should be is named
// for what it is, and never opened: it would wait for a writer.
TEST_F(ProjectTest, AProjectFileOrImageThatIsAFifoIsNamedSoAndNeverRead)
{
    const QString pipedProject = path("piped.zmr");
    // FifoWatch makes a FIFO at the path and records whether anything opened it for reading.
    // readerCame must stay false because any open would wait for a writer.
    FifoWatch projectWatch(pipedProject);
    ASSERT_TRUE(projectWatch.made());
    machine.prompt.expect("75 Path/File access error: it is a named pipe (FIFO), not a regular file (the project "
                          "file " + pipedProject + "). The project was closed.");
    openProject(pipedProject);
    EXPECT_TRUE(machine.prompt.allConsumed()) << machine.prompt.texts().join("|").toStdString();
    EXPECT_TRUE(w->Projectfilename->text().isEmpty());
    EXPECT_FALSE(projectWatch.readerCame());

    // The project's image.
    const QString single = image("single", "area", 1024);
    openImage(single);
    saveAs(path("single.zmr"));
    // The image file is replaced by a FIFO of the same name after the project was saved, so the
    // load meets the FIFO where the image was.
    ASSERT_TRUE(QFile::remove(single));
    FifoWatch imageWatch(single);
    ASSERT_TRUE(imageWatch.made());
    restart();
    machine.prompt.expect("The image '" + single
                          + "' is not a regular file but a named pipe (FIFO), so ZMR cannot read it as an image.");
    openProject(path("single.zmr"));
    EXPECT_TRUE(machine.prompt.allConsumed()) << machine.prompt.texts().join("|").toStdString();
    EXPECT_TRUE(w->Projectimage->text().isEmpty());
    EXPECT_TRUE(w->Projectfilename->text().isEmpty());
    EXPECT_FALSE(imageWatch.readerCame());

    // A pair image other than the one the load opens again: Transform meets it.
    const QString high = image("hi", "high", 1024);
    const QString low = image("lo", "low", 1024, 11);
    // SkipCheck6Click is set to 1 only around this tick, so no hint prompt is queued for it. The
    // later load does show the hint, which is queued before it.
    w->state().SkipCheck6Click = 1;
    w->Check6->setChecked(true);
    w->state().SkipCheck6Click = 0;
    for (const QString& file : {high, low}) {
        openImage(file);
        w->Command11_Click();
    }
    saveAs(path("pair.zmr"));
    ASSERT_TRUE(QFile::remove(high));
    FifoWatch highWatch(high);
    ASSERT_TRUE(highWatch.made());
    restart();
    // The pair loads without touching the high image's FIFO, because only Transform reads both
    // images.
    machine.prompt.expect(kPairHint);
    openProject(path("pair.zmr"));
    ASSERT_TRUE(machine.prompt.allConsumed()) << machine.prompt.texts().join("|").toStdString();
    ASSERT_EQ(Items(w->List1), QStringList({high, low}));
    ASSERT_TRUE(w->Command25->isEnabled());
    machine.prompt.expect("The image '" + high
                          + "' is not a regular file but a named pipe (FIFO), so ZMR cannot read it as an image.");
    w->Command25_Click();
    EXPECT_TRUE(machine.prompt.allConsumed()) << machine.prompt.texts().join("|").toStdString();
    EXPECT_TRUE(machine.shell.opened.isEmpty());
    // No low/low folder under lo shows that Transform stopped before any tile was cut.
    EXPECT_FALSE(QDir(data.path() + "/lo/low").exists()); // nothing cut
    EXPECT_TRUE(w->mnuFileOpen->isEnabled());
    EXPECT_FALSE(highWatch.readerCame());
}

// Every file under a folder with its size: what a load may not change.
QStringList Snapshot(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Anything that is not a regular file, such as a folder or a FIFO, gets -1 instead of a
        // size. Each entry carries its full path, and sorting makes the list independent of the
        // order the iterator visits.
        out << info.filePath() + " " + QString::number(info.isFile() ? info.size() : -1);
    }
    out.sort();
    return out;
}

// Hostile project files, each refused at once with its line and what is
// wrong with it; the load is not called successful, and nothing is written.
TEST_F(ProjectTest, HostileProjectFilesAreRefusedBeforeAnythingIsWritten)
{
    // Two tiles folders deep down, and a single image whose world file is a FIFO.
    const QString a = QFileInfo(image("deep/down/a", "t", 1024)).path();
    const QString b = QFileInfo(image("deep/down/b", "t", 1024, 20)).path();
    // This image's world file is replaced by a FIFO below. The last row of the table uses it.
    const QString piped = image("piped", "area", 1024);
    const QString world = data.path() + "/piped/area.pgw";
    QFile::remove(world);
    FifoWatch worldWatch(world);
    ASSERT_TRUE(worldWatch.made());

    ProjectFileData folders;
    folders.Check2 = 1;
    folders.List2 = QStringList{a, b};
    folders.kmlpath = data.path() + "/deep/down";
    folders.projname = "Regions";
    folders.Combo1 = "256x256";
    folders.Combo2 = "PNG";
    folders.Combo4 = "LOW";
    folders.Combo5 = "100";
    // ProjectFileLines gives the lines of a valid folder-list project. Each row below changes one
    // line of it or builds a file from single.
    const QStringList good = ProjectFileLines(folders);
    const auto withLine = [&good](int line, const QString& value) {
        QStringList lines = good;
        lines[line - 1] = value;
        return lines;
    };
    // Adds the final CR LF. The "last line cut short" row removes it again with chopped(2).
    const auto bytesOf = [](const QStringList& lines) { return lines.join("\r\n").toUtf8() + "\r\n"; };
    ProjectFileData single = folders;
    single.Check2 = 0;
    single.List2.clear();
    single.Projectimage = piped;
    single.projdir = data.path() + "/piped";
    single.imagename = "area";

    const struct {
        const char* name;
        QByteArray bytes;
        QString message; // %1: the project file
    } rows[] = {
        {"name climbing out", bytesOf(withLine(12, "../../escaped")),
         "380 Invalid property value: the project name \"../../escaped\" holds a path separator (/) (line 12 of "
         "the project file %1). The project was closed."},
        {"name holding a NUL", bytesOf(withLine(12, QString::fromLatin1("in\0side", 7))),
         "380 Invalid property value: the project name \"in\\x00side\" holds a control character (\\x00) (line "
         "12 of the project file %1). The project was closed."},
        {"image name with a slash", bytesOf(withLine(24, "../area")),
         "380 Invalid property value: the image name \"../area\" holds a path separator (/) (line 24 of the "
         "project file %1). The project was closed."},
        {"last line cut short", bytesOf(withLine(31, "/maps/large.tif")).chopped(2),
         "62 Input past end of file: the line does not end with CR LF, so the file was cut short (line 31 of "
         "the project file %1). The project was closed."},
        {"10 MB line", bytesOf(withLine(12, QString(10 << 20, 'n'))),
         "13 Type mismatch: the line is longer than any path (more than 4096 bytes) (line 12 of the project "
         "file %1). The project was closed."},
        {"world file is a FIFO", bytesOf(ProjectFileLines(single)),
         "57 Device I/O error: " + world + " is not a regular file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = path(QString::fromLatin1(row.name) + ".zmr");
        WriteAll(file, row.bytes);
        // The snapshot is taken after the row's file is written, so any file created, changed or
        // removed by the load shows up as a difference.
        const QStringList before = Snapshot(data.path());
        // Rows without %1 are used as they are. Only the FIFO row has none, because its message
        // names the world file and not the project file.
        machine.prompt.expect(row.message.contains("%1") ? row.message.arg(file) : row.message);
        const qint64 read = BytesReadSoFar();
        ASSERT_GE(read, 0) << "/proc/self/io does not tell what was read";
        openProject(file);
        // Refused at once: no further than a few kilobytes into a long line.
        EXPECT_LT(BytesReadSoFar() - read, 1 << 20);
        EXPECT_TRUE(machine.prompt.allConsumed()) << machine.prompt.texts().join("|").toStdString();
        EXPECT_FALSE(w->statusText().contains("loaded successfully")) << w->statusText().toStdString();
        EXPECT_FALSE(w->Command25->property("requestedEnabled").toBool());
        EXPECT_EQ(Snapshot(data.path()), before);
        // Clearing the shown prompts keeps each row's checks limited to its own message.
        machine.prompt.shown.clear();
    }
    // The FIFO's image was met, refused, and the load said so; the FIFO was
    // never opened.
    EXPECT_EQ(w->statusText(), "Project file " + path("world file is a FIFO.zmr")
                                   + " was not loaded completely: its image or folder could not be opened!");
    EXPECT_FALSE(worldWatch.readerCame());
    // Refused files leave the project reset.
    machine.prompt.expectAny();
    // One refused file is loaded again, this time to check the reset itself: the default name, an
    // empty list and no file name.
    openProject(path("name climbing out.zmr"));
    EXPECT_EQ(w->projname->text(), "Default");
    EXPECT_EQ(w->List2->count(), 0);
    EXPECT_TRUE(w->Projectfilename->text().isEmpty());
}

// The project name box takes no "/" and no control character, typed or
// pasted; "." and ".." may be typed on from but do not transform.
TEST_F(ProjectTest, TheProjectNameBoxTakesNoPathParts)
{
    w->projname->clear();
    QTest::keyClicks(w->projname, "../../escaped");
    // Each key is filtered on its own. The two "/" keys are dropped and the dots are kept, which
    // gives four dots before "escaped".
    EXPECT_EQ(w->projname->text(), "....escaped");
    w->projname->selectAll();
    w->projname->insert("a/b");
    // The selection still covers the whole text. The insert is refused as a whole and not just
    // stripped of its "/", since "ab" would otherwise have replaced the text.
    EXPECT_EQ(w->projname->text(), "....escaped");
    w->projname->insert(QString::fromLatin1("a\0b", 3));
    EXPECT_EQ(w->projname->text(), "....escaped");
    w->projname->insert("North, v1.2");
    // The two refused inserts left the selection in place, so this valid insert replaces the whole
    // text. Commas, spaces and dots are allowed.
    EXPECT_EQ(w->projname->text(), "North, v1.2");
    // The format becomes the tiles' extension: it takes no path either.
    w->Combo2->lineEdit()->selectAll();
    QTest::keyClicks(w->Combo2->lineEdit(), "PNG/../x");
    // Only the "/" keys are dropped from the format, so "PNG/../x" becomes "PNG..x".
    EXPECT_EQ(w->Combo2->currentText(), "PNG..x");

    // A tiles folder ready to cut, and a name that stands for a folder.
    const QString folder = QFileInfo(image("tiles", "a", 1024)).path();
    machine.dialogs.folderAnswers.push_back(folder);
    w->Command14_Click();
    ASSERT_TRUE(w->Command25->isEnabled());
    w->projname->clear();
    // ".." is typed key by key and accepted. The box refuses "/" and control characters, not dots,
    // so the refusal has to come at Transform.
    QTest::keyClicks(w->projname, "..");
    ASSERT_EQ(w->projname->text(), "..");
    const QStringList before = Snapshot(data.path());
    machine.prompt.expect("The project name \"..\" stands for a folder in a path: choose another project name. "
                          "Nothing was transformed.");
    w->Command25_Click();
    EXPECT_TRUE(machine.prompt.allConsumed());
    // An unchanged snapshot shows that the refusal came before any folder or file was made.
    EXPECT_EQ(Snapshot(data.path()), before);
    EXPECT_TRUE(w->Command25->isEnabled());
}

TEST_F(ProjectTest, LoadingFindsTheResultKmlAndTheCutPyramid)
{
    const QString img = image("cut", "area", 1024);
    openImage(img);
    const QString file = path("p.zmr");
    saveAs(file);

    // Nothing cut yet.
    restart();
    openProject(file);
    EXPECT_FALSE(w->Command26->isEnabled());
    EXPECT_FALSE(w->Command30->isEnabled());
    // Neither root is there; the second name is the one looked for last.
    EXPECT_EQ(w->state().ResultKmlPath.toStdString(), (data.path() + "/cut/areaL/Default.kml").toStdString());

    // The root and the pyramid's marker are there.
    WriteAll(data.path() + "/cut/area.kml", "<kml/>");
    QDir().mkpath(data.path() + "/cut/area");
    // Tgroup1.txt inside the pyramid folder is the marker the load looks for. Together with
    // area.kml it enables Command26, Command30 and toolbar button 6.
    WriteAll(data.path() + "/cut/area/Tgroup1.txt", "JPG\r\n");
    restart();
    openProject(file);
    EXPECT_TRUE(w->Command26->isEnabled());
    EXPECT_TRUE(w->toolbarButton(6)->isEnabled());
    EXPECT_TRUE(w->Command30->isEnabled());
    w->tbToolBar_ButtonClick("googleearth");
    // The googleearth button hands the found root KML to the shell, and the fake records it
    // instead of starting a program.
    EXPECT_EQ(machine.shell.opened, QStringList{data.path() + "/cut/area.kml"});
}

// Every file under a folder: KML files with their bytes, images by name.
QMap<QString, QByteArray> Tree(const QString& folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The keys keep the leading "/", as in "/area/Tgroup1/Sgroup1/area_0_0.PNG", because only
        // the root folder's length is cut off.
        const QString rel = file.mid(folder.size());
        // Only KML bytes are compared. Images are compared by name alone, with an empty value
        // standing for each of them.
        out.insert(rel, file.endsWith(".kml") ? ReadAll(file) : QByteArray());
    }
    return out;
}

TEST_F(ProjectTest, TransformAfterARestartGivesTheSameTree)
{
    const QString img = image("same", "area", 1024);
    openImage(img);
    w->Combo4->setEditText("HIGH");
    w->Check4->setChecked(true);
    w->projname->setText("Again");
    ASSERT_TRUE(w->Command25->isEnabled());
    w->Command25->click();
    ASSERT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    EXPECT_TRUE(w->Command30->isEnabled()); // the pyramid is on disk now
    const QString file = path("same.zmr");
    saveAs(file);
    const QMap<QString, QByteArray> before = Tree(data.path() + "/same");
    // More than 20 files shows that a real pyramid was cut, so comparing the two trees means
    // something.
    ASSERT_GT(before.size(), 20);
    ASSERT_TRUE(before.contains("/area/Tgroup1/Sgroup1/area_0_0.PNG"));

    restart();
    // The cut output is deleted after the restart, so the second Transform has to rebuild
    // everything from the reloaded settings alone.
    QDir(data.path() + "/same/area").removeRecursively();
    QFile::remove(data.path() + "/same/area.kml");
    openProject(file);
    ASSERT_TRUE(w->Command25->isEnabled());
    EXPECT_FALSE(w->Command30->isEnabled()); // nothing cut any more
    w->Command25->click();
    EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    const QMap<QString, QByteArray> after = Tree(data.path() + "/same");
    // The same set of names and the same KML bytes show that the reloaded project rebuilt the tree
    // exactly as the first Transform made it.
    EXPECT_EQ(after.keys(), before.keys());
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(after.value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
    EXPECT_TRUE(w->Command30->isEnabled());
}

} // namespace
} // namespace zr
