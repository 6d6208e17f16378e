// Which KML file Load in GoogleEarth opens, which run Re-Generate KML makes,
// and when Re-Generate is offered.
#include "kml/ProjectKmlPaths.h"
#include "kml_pyramid_fixture.h"
#include "shell/gui/MainWindow.h"
#include "support/IntakeFixtures.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

// The exact prompt Load in GoogleEarth shows when no project KML exists. It is compared character
// for character, so it must stay exactly as written.
const QString kNoKml = QStringLiteral(
    "This project KML file does not exists. Please Re-Transform the Project image file(s) or click on  "
    "'Re-Generate KML Files' button if the project image file(s) are already processed!");

// A single image, /m/north/area.jpg, named area in its project folder, with its output folder set
// to the same directory.
ProjectKmlFields SingleImage()
{
    ProjectKmlFields f;
    f.projdir = "/m/north";
    f.imagename = "area";
    f.Projectimage = "/m/north/area.jpg";
    f.projname = "Proj";
    f.kmlpath = "/m/north";
    return f;
}

// ProjectKmlPath looks files up only through the function it is given. Here find answers from the
// fake disk set, returning the full path when present and an empty string otherwise, so no real
// files are needed.
TEST(ProjectKmlPath, TheFileLoadInGoogleEarthOpens)
{
    ProjectKmlFields folderList;
    folderList.Check2 = true;
    folderList.List2 = QStringList{"/m/a", "/m/b"};
    folderList.kmlpath = "/m/out";
    folderList.projname = "Proj";
    ProjectKmlFields tiles;
    tiles.tilesdirr = "/m/tiles";
    tiles.projname = "Proj";
    ProjectKmlFields sliced = SingleImage();
    sliced.tilesdirr = "/m/north/areaL"; // a large image once sliced: its folder of slices
    ProjectKmlFields noOutput = folderList;
    noOutput.kmlpath.clear();

    const struct {
        const char* what;
        ProjectKmlFields fields;
        QStringList onDisk;
        const char* path;
        bool exists;
    } cases[] = {
        {"image root", SingleImage(), {"/m/north/area.kml", "/m/north/areaL/Proj.kml"}, "/m/north/area.kml", true},
        {"slices root", SingleImage(), {"/m/north/areaL/Proj.kml"}, "/m/north/areaL/Proj.kml", true},
        {"image, nothing yet", SingleImage(), {}, "/m/north/areaL/Proj.kml", false},
        {"master of the folder list", folderList, {"/m/out/Proj.kml", "/m/b/Proj1.kml"}, "/m/out/Proj.kml", true},
        {"folder roots without a master", folderList, {"/m/a/Proj0.kml", "/m/b/Proj1.kml", "/m/b/Proj.kml"}, "/m/out/Proj.kml", false},
        {"folder list without an output folder", noOutput, {"/Proj.kml"}, "", false},
        {"tiles folder", tiles, {"/m/tiles/Proj.kml"}, "/m/tiles/Proj.kml", true},
        {"tiles folder is looked at alone", sliced, {"/m/north/area.kml"}, "/m/north/areaL/Proj.kml", false},
        {"nothing", ProjectKmlFields{}, {"/Default.kml", "/.kml"}, "", false},
    };
    for (const auto& c : cases) {
        const QSet<QString> disk(c.onDisk.begin(), c.onDisk.end());
        const auto find = [&](const QString& folder, const QString& name) {
            const QString p = folder + "/" + name;
            return disk.contains(p) ? p : QString();
        };
        const ProjectKml kml = ProjectKmlPath(c.fields, find);
        EXPECT_EQ(kml.path.toStdString(), c.path) << c.what;
        EXPECT_EQ(kml.exists, c.exists) << c.what;
    }
}

// Check6 chooses Pair. Otherwise, Check2 with folders gives Folders, and an image with no check
// gives SingleImage. With no image and no folders the run is OneFolder, whether or not Check2 is
// set.
TEST(ProjectKmlPath, KindOfRunAndExactClass)
{
    const struct {
        bool check6, check2;
        const char* image;
        int folders;
        ProjectRun run;
    } runs[] = {
        {true, true, "/m/a.jpg", 2, ProjectRun::Pair},
        {false, false, "/m/a.jpg", 0, ProjectRun::SingleImage},
        {false, true, "/m/a.jpg", 2, ProjectRun::Folders},
        {false, true, "", 0, ProjectRun::OneFolder}, // an empty list: the one folder
        {false, false, "", 0, ProjectRun::OneFolder},
    };
    for (const auto& c : runs) {
        ProjectKmlFields f;
        f.Check6 = c.check6;
        f.Check2 = c.check2;
        f.Projectimage = c.image;
        for (int i = 0; i < c.folders; ++i)
            f.List2 << QStringLiteral("/m/%1").arg(i);
        EXPECT_EQ(ChooseProjectRun(f), c.run) << c.check6 << c.check2 << c.image << c.folders;
    }
    // Only the whole-value patterns shown give a class; all zeros, or values like 0.5 and 2, give
    // none.
    EXPECT_EQ(ExactClass(1, 1, 1), TileClass::Size4096);
    EXPECT_EQ(ExactClass(0, 1, 1), TileClass::Size2048);
    EXPECT_EQ(ExactClass(0, 0, 1), TileClass::Size1024);
    EXPECT_EQ(ExactClass(0, 0, 0), std::nullopt);
    EXPECT_EQ(ExactClass(0.5f, 2, 0), std::nullopt);
}

TEST(ProjectKmlPath, PyramidsOnDisk)
{
    QTemporaryDir tmp;
    const QString t = tmp.path();
    QDir(t).mkpath("hi/high");
    QDir(t).mkpath("tiles");
    // The marker file is found even in upper case.
    WriteBytes(t + "/hi/high/TGROUP1.TXT", "PNG\r\n"); // found whatever its case

    ProjectKmlFields pair;
    pair.Check6 = true;
    pair.List1 = QStringList{t + "/hi/high.jpg", t + "/lo/low.jpg"};
    // A pair's pyramid bases are its image paths without their extensions.
    EXPECT_EQ(ProjectPyramidBases(pair), QStringList({t + "/hi/high", t + "/lo/low"}));
    EXPECT_TRUE(AnyPyramidOnDisk(pair));

    ProjectKmlFields single;
    single.Projectimage = t + "/lo/low.jpg";
    single.projdir = t + "/lo";
    single.imagename = "low";
    EXPECT_FALSE(AnyPyramidOnDisk(single));

    ProjectKmlFields folders;
    folders.Check2 = true;
    folders.List2 = QStringList{t + "/tiles", t + "/hi/high"};
    // The list counts as on disk because one of its folders, hi/high, has a marker; removing that
    // folder leaves only tiles, which has none.
    EXPECT_TRUE(AnyPyramidOnDisk(folders));
    folders.List2.removeLast();
    EXPECT_FALSE(AnyPyramidOnDisk(folders));

    ProjectKmlFields none;
    EXPECT_TRUE(ProjectPyramidBases(none).isEmpty());
    EXPECT_FALSE(AnyPyramidOnDisk(none));
}

class RegenerateTest : public StartedWindowTest {
protected:
    // Source tiles of one class side by side with their world files, and the
    // pyramid a cut leaves (its images empty: a new cut would fill them).
    QString tiles(const QString& folder, int side, int count, double west = 10)
    {
        const QString dir = data.path() + "/" + folder;
        QDir().mkpath(dir);
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names << QStringLiteral("t%1").arg(i);
            MakeImage(dir + "/" + names.back() + ".png", side, side, "xc:green");
            // Each tile's west edge moves by its side times 0.0001, so the tiles sit side by side.
            // A side that is neither 1024 nor 2048 is treated as 4096.
            WriteWorld(dir + "/" + names.back() + ".pgw", WorldLines(west + i * side * 0.0001, 50));
        }
        MakeCutPyramid(dir, side == 1024 ? TileClass::Size1024 : side == 2048 ? TileClass::Size2048 : TileClass::Size4096,
                       names);
        return dir;
    }

    // Writes one image with its world file, then its cut pyramid in the folder named after the
    // image; a side other than 1024 gives class 2048. Returns the image path.
    QString image(const QString& folder, const QString& name, int side)
    {
        const QString dir = data.path() + "/" + folder;
        QDir().mkpath(dir);
        MakeImage(dir + "/" + name + ".png", side, side, "xc:blue");
        WriteWorld(dir + "/" + name + ".pgw", WorldLines(10, 50));
        MakeCutPyramid(dir + "/" + name, side == 1024 ? TileClass::Size1024 : TileClass::Size2048, {name});
        return dir + "/" + name + ".png";
    }

    // Nothing was cut: every image under the folder is still empty.
    static void expectNothingCut(const QString& folder)
    {
        QDirIterator it(folder, {"*.JPG"}, QDir::Files, QDirIterator::Subdirectories);
        int images = 0;
        for (; it.hasNext(); ++images)
            EXPECT_EQ(QFileInfo(it.next()).size(), 0) << it.filePath().toStdString();
        // At least one image must be found, so an empty folder cannot pass as uncut.
        EXPECT_GT(images, 0);
    }

    void openImage(const QString& file)
    {
        // Queues the answer the fake open dialog will give, then runs File Open.
        machine.dialogs.openAnswers.push_back(file);
        w->mnuFileOpen_Click();
    }

    void expectNoPrompt() { EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString(); }
};

TEST_F(RegenerateTest, OfferedWhileTheInputsPyramidIsOnDisk)
{
    // Command30 is Re-Generate. It is enabled only while the current input's pyramid exists: yes
    // for the cut image, no for the fresh one, yes for the tiles folder chosen through Command14,
    // and no after File New.
    EXPECT_FALSE(w->Command30->isEnabled());
    openImage(image("cut", "area", 1024));
    EXPECT_TRUE(w->Command30->isEnabled());
    QDir().mkpath(data.path() + "/new");
    const QString fresh = MakeImage(data.path() + "/new/fresh.png", 1024, 1024, "xc:red");
    WriteWorld(data.path() + "/new/fresh.pgw", WorldLines(10, 50));
    openImage(fresh);
    EXPECT_FALSE(w->Command30->isEnabled());
    const QString folder = tiles("tiles", 1024, 1);
    machine.dialogs.folderAnswers.push_back(folder);
    w->Command14_Click();
    EXPECT_TRUE(w->Command30->isEnabled());
    w->mnuFileNew_Click();
    EXPECT_FALSE(w->Command30->isEnabled());
    expectNoPrompt();
}

TEST_F(RegenerateTest, SingleImageWritesTheImagesRootAgain)
{
    openImage(image("one", "area", 2048));
    w->Check3->setChecked(true);
    w->Command30_Click();
    expectNoPrompt();
    EXPECT_TRUE(QFile::exists(data.path() + "/one/area.kml"));
    EXPECT_EQ(w->statusText(), "KML files were written successfully...");
    // The run writes KML only: KmlOnlyMode is left at 1, and the pyramid images stay empty.
    EXPECT_EQ(w->state().KmlOnlyMode, 1.0f);
    expectNothingCut(data.path() + "/one/area");
}

TEST_F(RegenerateTest, OneFolderWritesTheFolderRoot)
{
    const QString folder = tiles("tiles", 1024, 2);
    machine.dialogs.folderAnswers.push_back(folder);
    w->Command14_Click();
    w->Command30_Click();
    expectNoPrompt();
    EXPECT_TRUE(QFile::exists(folder + "/Default.kml"));
    // The status wording differs by kind of run ("was" here, "were" for a single image) and is
    // compared exactly.
    EXPECT_EQ(w->statusText(), "KML files was written successfully...");
    expectNothingCut(folder);
}

// Re-Generate over a pyramid whose images are not all there in its format
// (cut by hand, switched format, a cut that never finished): the files are
// written, but the run says how many images it found and linked, of how many,
// and in which format it looked, instead of saying it succeeded.
TEST_F(RegenerateTest, SaysHowManyTileImagesItFoundAndLinked)
{
    const struct {
        const char* name;
        std::function<void(const QString& folder)> change;
        const char* message; // "" for none
    } cases[] = {
        {"all there", [](const QString&) {}, ""},
        {"five missing",
         [](const QString& folder) {
             // One 1024 source tile gives 1 + 4 + 16 = 21 tile images under the names t0, t0_N and
             // t0_N_M. Removing these five leaves 16.
             for (const char* image : {"t0.JPG", "t0_0.JPG", "t0_1_1.JPG", "t0_2_3.JPG", "t0_3_0.JPG"})
                 QFile::remove(folder + "/Tgroup1/Sgroup1/" + image);
         },
         "The KML files were written, but only 16 of the 21 tile images were found in the tile pyramid's format, JPG, "
         "and linked. The other nodes show no image: transform the project again to cut them."},
        {"an earlier run's PNG in their place",
         [](const QString& folder) {
             QDirIterator it(folder + "/Tgroup1/Sgroup1", {"*.JPG"}, QDir::Files);
             while (it.hasNext()) {
                 const QString jpg = it.next();
                 // Every JPG becomes png, so none are found in the pyramid's format, and all 21
                 // are linked as left-over PNG images.
                 QFile::rename(jpg, jpg.chopped(3) + "png");
             }
         },
         "The KML files were written, but only 0 of the 21 tile images were found in the tile pyramid's format, JPG, "
         "and linked. 21 more were linked as PNG images an earlier run left. The other nodes show no image: transform "
         "the project again to cut them."},
        {"a marker naming another format",
         [](const QString& folder) { WriteBytes(folder + "/Tgroup1.txt", "GIF\r\n"); },
         "The KML files were written, but only 0 of the 21 tile images were found in the tile pyramid's format, GIF, "
         "and linked. The other nodes show no image: transform the project again to cut them."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = tiles(c.name, 1024, 1);
        c.change(folder);
        machine.dialogs.folderAnswers.push_back(folder);
        w->Command14_Click();
        if (*c.message)
            machine.prompt.expectAny();
        w->Command30_Click();
        ASSERT_EQ(machine.prompt.shown.size(), *c.message ? 1u : 0u) << machine.prompt.texts().join("|").toStdString();
        if (*c.message)
            EXPECT_EQ(machine.prompt.shown[0].text.toStdString(), c.message);
        EXPECT_TRUE(QFile::exists(folder + "/Default.kml"));
        EXPECT_EQ(w->statusText().toStdString(), *c.message ? "KML files were written, but tile images are missing..."
                                                            : "KML files was written successfully...");
        machine.prompt.shown.clear();
    }
}

TEST_F(RegenerateTest, SeveralFoldersGoThroughMultipleWithoutCutting)
{
    const QString a = tiles("a", 1024, 1);
    // Two folders of different classes, with the second moved west to 11, go through one run. Each
    // folder gets its own DefaultN file and the output folder gets the master.
    const QString b = tiles("b", 2048, 1, 11);
    w->Check2->setChecked(true);
    w->List2->addItem(a);
    w->List2->addItem(b);
    w->kmlpath->setText(data.path());
    w->Command30_Click();
    expectNoPrompt();
    EXPECT_EQ(w->statusText(), "Project files was written successfully...");
    EXPECT_TRUE(QFile::exists(a + "/Default0.kml"));
    EXPECT_TRUE(QFile::exists(b + "/Default1.kml"));
    EXPECT_TRUE(QFile::exists(data.path() + "/Default.kml"));
    expectNothingCut(b);
    // Multiple pressed afterwards still only writes KML.
    EXPECT_EQ(w->state().KmlOnlyMode, 1.0f);
}

TEST_F(RegenerateTest, PairWritesBothRootsAndOpensTheHighOneFirst)
{
    const QString high = image("hi", "high", 1024);
    const QString low = image("lo", "low", 2048); // each image by its own class
    w->state().SkipCheck6Click = 1;
    // SkipCheck6Click is 1 only while Check6 is ticked and is put back to 0 straight after.
    w->Check6->setChecked(true);
    w->state().SkipCheck6Click = 0;
    w->List1->addItem(high);
    w->List1->addItem(low);
    w->Check3->setChecked(true);
    w->Command30_Click();
    expectNoPrompt();
    const QString highRoot = data.path() + "/hi/high.kml", lowRoot = data.path() + "/lo/low.kml";
    // Both roots are opened, the high image first.
    EXPECT_EQ(machine.shell.opened, QStringList({highRoot, lowRoot}));
    // Only the high image's root carries this minLodPixels value.
    EXPECT_TRUE(ReadBytes(highRoot).contains("<minLodPixels>384</minLodPixels>"));
    EXPECT_FALSE(ReadBytes(lowRoot).contains("<minLodPixels>384</minLodPixels>"));
    // The 2048 tree has a fourth level.
    EXPECT_TRUE(QFile::exists(data.path() + "/lo/low/Tgroup1/Sgroup2/kml/low_1_1_1.kml"));
    // After the run Check3 is cleared and Combo4 reads LOW.
    EXPECT_FALSE(w->Check3->isChecked());
    EXPECT_EQ(w->Combo4->currentText(), "LOW");
}

TEST_F(RegenerateTest, WithoutASizeClassItSaysSo)
{
    // A pair with one image of no class: the other is still written and opened.
    const QString high = image("hi", "high", 1024);
    QDir().mkpath(data.path() + "/odd");
    // 1500 by 1100 fits no size class.
    const QString odd = MakeImage(data.path() + "/odd/odd.png", 1500, 1100, "xc:red");
    WriteWorld(data.path() + "/odd/odd.pgw", WorldLines(10, 50));
    w->state().SkipCheck6Click = 1;
    w->Check6->setChecked(true);
    w->state().SkipCheck6Click = 0;
    w->List1->addItem(high);
    w->List1->addItem(odd);
    machine.prompt.expectAny();
    w->Command30_Click();
    ASSERT_EQ(machine.prompt.shown.size(), 1u);
    EXPECT_TRUE(machine.prompt.shown[0].text.contains("the image " + odd + " is not known"))
        << machine.prompt.shown[0].text.toStdString();
    EXPECT_EQ(machine.shell.opened, QStringList{data.path() + "/hi/high.kml"});

    // An empty pair.
    w->List1->clear();
    // An empty pair gives this exact prompt.
    machine.prompt.expect("The list of the image pair is empty, so no KML file was written again.");
    w->Command30_Click();

    // A tiles folder that was never classified.
    w->mnuFileClose_Click();
    w->state().SkipCheck6Click = 1;
    w->Check6->setChecked(false);
    w->state().SkipCheck6Click = 0;
    w->tilesdirr->setText(data.path() + "/odd");
    machine.prompt.expectAny();
    w->Command30_Click();
    // Prompts are not cleared between the three steps, so the tiles-folder prompt is the third one
    // shown.
    ASSERT_EQ(machine.prompt.shown.size(), 3u);
    EXPECT_TRUE(machine.prompt.shown[2].text.startsWith("The tile size of the tiles folder " + data.path() + "/odd"))
        << machine.prompt.shown[2].text.toStdString();
}

TEST_F(RegenerateTest, LoadInGoogleEarthOpensTheMasterOfAFolderList)
{
    const QString a = tiles("a", 1024, 1);
    w->Check2->setChecked(true);
    w->List2->addItem(a);
    w->kmlpath->setText(data.path());
    machine.prompt.expect(kNoKml);
    // Command26 is Load in GoogleEarth. Before Re-Generate there is no master, so it prompts with
    // kNoKml and opens nothing.
    w->Command26_Click();
    EXPECT_TRUE(machine.shell.opened.isEmpty());

    machine.prompt.shown.clear();
    w->Command30_Click();
    expectNoPrompt();
    w->Command26_Click();
    // Once Command30 has written the master, Command26 opens the master for project Default in the
    // output folder without a prompt.
    EXPECT_EQ(machine.shell.opened, QStringList{data.path() + "/Default.kml"});
    EXPECT_TRUE(machine.prompt.shown.empty());
}

} // namespace
} // namespace zr
