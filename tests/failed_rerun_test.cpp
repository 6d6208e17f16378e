// Runs over an earlier result in which one source fails while another has
// changed, on every road that cuts several sources: a run with a failed step
// replaces no file an earlier run left (the changed source's files come back
// when it took its place first), and its message says the earlier result was
// kept. The root each road writes is down before its first file takes its
// place, and a pair whose LOW image cannot be read still tells and opens the
// HIGH one. An image the user chose to leave out for want of a world file
// fails no run.
#include "kml/MasterKml.h"
#include "shell/run/Publication.h"
#include "shell/gui/MainWindow.h"
#include "support/FileHashes.h"
#include "support/IntakeFixtures.h"
#include "support/KmlChecks.h"
#include "support/StandInTools.h"
#include "support/RunFixtures.h"
#include "support/WindowFixture.h"
#include "tiling/Splitters.h"
#include "tiling_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

constexpr double kPixel = 0.0001;

// One road: what it opens, how its changed source changes, and the folder
// everything it writes lies under.
struct Road {
    const char* name;
    std::function<void(StartedWindow&, const QString& dir)> arm;
    // The two sources: how each changes (pixels and world file), and where
    // each lies (relative to dir). The run changes one and breaks the other.
    std::function<void(const QString& dir)> change[2];
    QString source[2];
    QString outputs; // relative to dir
    std::function<void(StartedWindow&, const QString& dir)> again = {};
};

const Road kRoads[] = {
    {"a folder of squares",
     [](StartedWindow& s, const QString& dir) {
         GeoJpeg(dir + "/tiles", "a", 1024, 1024, 10, 1);
         GeoJpeg(dir + "/tiles", "b", 1024, 1024, 10.2, 2);
         OpenFolder(s, dir + "/tiles");
     },
     {[](const QString& dir) { GeoJpeg(dir + "/tiles", "a", 1024, 1024, 10.05, 7); },
      [](const QString& dir) { GeoJpeg(dir + "/tiles", "b", 1024, 1024, 10.25, 8); }},
     {"tiles/a.jpg", "tiles/b.jpg"},
     "tiles"},
    {"Multiple",
     [](StartedWindow& s, const QString& dir) {
         GeoJpeg(dir + "/east/DefaultC", "east", 1024, 1024, 11, 1);
         GeoJpeg(dir + "/west/DefaultC", "west", 1024, 1024, 10, 2);
         ListFolders(s, dir, {dir + "/east/DefaultC", dir + "/west/DefaultC"});
     },
     {[](const QString& dir) { GeoJpeg(dir + "/east/DefaultC", "east", 1024, 1024, 11.05, 7); },
      [](const QString& dir) { GeoJpeg(dir + "/west/DefaultC", "west", 1024, 1024, 10.05, 8); }},
     {"east/DefaultC/east.jpg", "west/DefaultC/west.jpg"},
     ""},
    {"a folder sliced",
     [](StartedWindow& s, const QString& dir) {
         GeoJpeg(dir + "/maps", "a wide", 1500, 1100, 10, 1);
         GeoJpeg(dir + "/maps", "b tall", 1100, 1500, 10.3, 2);
         OpenFolder(s, dir + "/maps");
     },
     {[](const QString& dir) { GeoJpeg(dir + "/maps", "a wide", 1500, 1100, 10.05, 7); },
      [](const QString& dir) { GeoJpeg(dir + "/maps", "b tall", 1100, 1500, 10.35, 8); }},
     {"maps/a wide.jpg", "maps/b tall.jpg"},
     "maps/DefaultC",
     [](StartedWindow& s, const QString& dir) {
         s.w->Check2->setChecked(false);
         OpenFolder(s, dir + "/maps");
     }},
    {"a folder with a JPEG 2000",
     [](StartedWindow& s, const QString& dir) {
         GeoJpeg2000(dir + "/scans", "a scan", 10, 1);
         GeoJpeg(dir + "/scans", "b mosaic", 1500, 1100, 10.3, 2);
         OpenFolder(s, dir + "/scans");
     },
     {[](const QString& dir) { GeoJpeg2000(dir + "/scans", "a scan", 10.05, 7); },
      [](const QString& dir) { GeoJpeg(dir + "/scans", "b mosaic", 1500, 1100, 10.35, 8); }},
     {"scans/a scan.jp2", "scans/b mosaic.jpg"},
     "scans/DefaultC",
     [](StartedWindow& s, const QString& dir) {
         s.w->Check2->setChecked(false);
         OpenFolder(s, dir + "/scans");
     }},
};

// Both engines; the reference one writes in place, so a failed run must not
// even move an earlier file aside.
class FailedRerun : public ::testing::TestWithParam<CutEngine> {
protected:
    void SetUp() override { qputenv("ZEMORA_CUT_ENGINE", GetParam() == CutEngine::ArgumentLists ? "arguments" : ""); }
    void TearDown() override { qunsetenv("ZEMORA_CUT_ENGINE"); }
};

// Whichever of the two comes first, the one that changed or the one that
// fails, the earlier result keeps every byte.
TEST_P(FailedRerun, OneSourceFailsAnotherChangedAndTheEarlierResultKeepsEveryByte)
{
    for (const Road& road : kRoads) {
        for (const int broken : {1, 0}) {
            SCOPED_TRACE(testing::Message() << road.name << (broken == 0 ? ", the first broken" : ", the second broken"));
            StartedWindow s;
            InstallTool(s.machine, "mrsidgeodecode_win");
            UseRealProcesses(s.machine);
            const QString dir = s.data.path();
            road.arm(s, dir);
            ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
            const QMap<QString, QByteArray> sources = FileHashes(dir);
            s.w->Command25_Click();
            ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
            ASSERT_TRUE(s.w->statusText().contains("successfully")) << s.w->statusText().toStdString();
            QMap<QString, QByteArray> before = FileHashes(dir + "/" + road.outputs);
            for (const QString& source : sources.keys())
                before.remove(source);
            ASSERT_GT(before.size(), 20);

            road.change[1 - broken](dir);
            CutShort(dir + "/" + road.source[broken]);
            if (road.again)
                road.again(s, dir);
            s.machine.shell.opened.clear();
            s.w->Check3->setChecked(true);
            s.machine.prompt.acceptAllMessages = true;
            s.w->Command25_Click();
            ASSERT_EQ(s.machine.prompt.shown.size(), 1u) << s.machine.prompt.texts().join("|").toStdString();
            const QString message = s.machine.prompt.shown[0].text;
            EXPECT_TRUE(message.contains("the earlier result was kept")
                        || message.contains("No file of the earlier result was replaced: it was kept as it was."))
                << message.toStdString();
            EXPECT_FALSE(message.contains("could not be put back")) << message.toStdString();
            EXPECT_FALSE(message.contains("world file")) << message.toStdString();
            EXPECT_FALSE(s.w->statusText().contains("successfully")) << s.w->statusText().toStdString();
            ExpectKept(before, dir + "/" + road.outputs);
            EXPECT_TRUE(s.machine.shell.opened.isEmpty()) << s.machine.shell.opened.join(" ").toStdString();
        }
    }
}

// An image without its world file that the user, opening the folder, chose
// to leave out is left out of the run, as if it were not in the folder: it
// fails no run, so a re-run replaces the earlier result, on the road of
// squares and on the road of slices; nothing of it is cut, and once it had a
// world file and has none again, the tree no longer draws it.
TEST_P(FailedRerun, AnImageLeftOutForWantOfAWorldFileFailsNoRun)
{
    const struct {
        const char* name;
        int width, height; // of each image
    } roads[] = {
        {"a folder of squares", 1024, 1024},
        {"a folder sliced", 1500, 1100},
    };
    const struct {
        const char* name;
        double westOfA; // a moves between the first two runs
        bool withC;     // c has its world file
        bool cutBefore; // and had it in an earlier run
    } runs[] = {{"first", 10, false, false},
                {"a moved", 10.05, false, false},
                {"c with its world file", 10.05, true, true},
                {"c without it again", 10.05, false, true}};
    for (const auto& road : roads) {
        StartedWindow s;
        const QString dir = s.data.path() + "/maps";
        GeoJpeg(dir, "a", road.width, road.height, 10, 1);
        GeoJpeg(dir, "b", road.width, road.height, 10.3, 2);
        GeoJpeg(dir, "c bare", road.width, road.height, 10.6, 3);
        for (const auto& run : runs) {
            SCOPED_TRACE(std::string(road.name) + ", " + run.name);
            GeoJpeg(dir, "a", road.width, road.height, run.westOfA, run.westOfA == 10 ? 1 : 7);
            if (run.withC)
                WriteWorld(dir + "/c bare.jgw", WorldLines(10.6, 50, kPixel));
            else
                QFile::remove(dir + "/c bare.jgw");
            if (!run.withC)
                s.machine.prompt.expect("This folder '" + dir
                                            + "' contains 1 image(s) with no reference 'world file', ZMR will not "
                                              "process these files. Do you want to continue?",
                                        PromptAnswer::Yes);
            s.w->Check2->setChecked(false);
            OpenFolder(s, dir);
            s.w->Command25_Click();
            EXPECT_TRUE(s.machine.prompt.allConsumed());
            EXPECT_EQ(s.machine.prompt.shown.size(), run.withC ? 0u : 1u) << s.machine.prompt.texts().join("|").toStdString();
            s.machine.prompt.shown.clear();
            EXPECT_TRUE(s.w->statusText().contains("successfully")) << s.w->statusText().toStdString();

            // The squares' own root, or the master over the slices' class folder.
            const KmlFile root = ParseKml(dir + "/Default.kml");
            ASSERT_TRUE(root.ok) << root.error.toStdString();
            EXPECT_NEAR(root.region.west, run.westOfA, 1e-9);
            EXPECT_NEAR(root.region.east, (run.withC ? 10.6 : 10.3) + road.width * kPixel, 1e-9);
            const QStringList trees = road.height == road.width ? QStringList{dir + "/Default.kml"}
                                                                : QStringList{dir + "/DefaultC/Default0.kml"};
            QStringList drawn;
            for (const QString& tree : trees) {
                const KmlWalk walk = WalkSuperOverlay(tree);
                EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();
                for (const QString& file : walk.reached)
                    drawn << ParseKml(file).icon;
            }
            EXPECT_EQ(drawn.filter("c bare").isEmpty(), !run.withC) << drawn.filter("c bare").join(" ").toStdString();
            if (!run.cutBefore) {
                QStringList bare;
                QDirIterator it(dir, {"c bare*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                while (it.hasNext())
                    bare << it.next();
                EXPECT_EQ(bare, QStringList{dir + "/c bare.jpg"});
            }
            EXPECT_TRUE(PartFilesUnder(dir).isEmpty()) << PartFilesUnder(dir).join(" ").toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, FailedRerun, ::testing::Values(CutEngine::InMemory, CutEngine::ArgumentLists),
                         [](const auto& info) { return EngineName(info.param).toStdString(); });

// The squares of a folder, cut in place as 1024 tiles in JPG.
SplitRequest SquaresIn(const QString& folder, CutEngine engine)
{
    SplitRequest request;
    request.base = folder;
    request.classes.class1024 = true;
    request.options.format = "JPG";
    request.options.qualityText = "90";
    request.engine = engine;
    request.sources = ListSplitSources(folder);
    return request;
}

// A folder of squares cut once; then one square becomes an image of another
// size and another changes. The wrong-size image's overview (its whole-image
// step runs all the same) and the changed one's tiles would replace the
// earlier run's: in a failed run, on either engine, they do not.
TEST(FailedRerun, ASourceOfTheWrongSizeReplacesNoEarlierImage)
{
    for (const CutEngine engine : {CutEngine::InMemory, CutEngine::ArgumentLists}) {
        SCOPED_TRACE(engine == CutEngine::InMemory ? "in memory" : "by steps");
        QTemporaryDir dir;
        GeoJpeg(dir.path(), "a", 1024, 1024, 10, 1);
        GeoJpeg(dir.path(), "b", 1024, 1024, 10.2, 2);
        const SplitRequest request = SquaresIn(dir.path(), engine);
        ASSERT_TRUE(Split1024(request).ok());
        QMap<QString, QByteArray> before = FileHashes(dir.path());

        GeoJpeg(dir.path(), "a", 1024, 1024, 10.05, 7);
        GeoJpeg(dir.path(), "b", 900, 900, 10.2, 8);
        for (const QString& source : {"a.jpg", "a.jgw", "b.jpg", "b.jgw"})
            before.remove(dir.filePath(source));
        const SplitResult r = Split1024(request);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(CutFailureMessage(r).contains("No KML file was written: the earlier result was kept"))
            << CutFailureMessage(r).toStdString();
        ExpectKept(before, dir.path());
    }
}

// A folder stands where a tile of the earlier run was: the cut of that
// square fails, every earlier image stays, and nothing of the run is said to
// stand where nothing stood, on either engine.
TEST(FailedRerun, AFolderInATilesPlaceLeavesNothingNewToTell)
{
    for (const CutEngine engine : {CutEngine::InMemory, CutEngine::ArgumentLists}) {
        SCOPED_TRACE(EngineName(engine).toStdString());
        QTemporaryDir dir;
        GeoJpeg(dir.path(), "a", 1024, 1024, 10, 1);
        const SplitRequest request = SquaresIn(dir.path(), engine);
        ASSERT_TRUE(Split1024(request).ok());
        const QStringList tiles = QDir(dir.filePath("Tgroup1/Sgroup1")).entryList({"*.JPG"}, QDir::Files, QDir::Name);
        ASSERT_FALSE(tiles.isEmpty());
        const QString blocked = dir.filePath("Tgroup1/Sgroup1/" + tiles.back());
        ASSERT_TRUE(QFile::remove(blocked));
        ASSERT_TRUE(QDir().mkpath(blocked + "/in the way"));
        GeoJpeg(dir.path(), "a", 1024, 1024, 10.05, 7);
        QMap<QString, QByteArray> before = FileHashes(dir.path());
        ForgetChanged(before, dir.path());

        const SplitResult r = Split1024(request);
        ASSERT_FALSE(r.ok());
        const QString message = CutFailureMessage(r);
        EXPECT_TRUE(message.contains("No KML file was written: the earlier result was kept")) << message.toStdString();
        EXPECT_FALSE(message.contains("stands where nothing stood before")) << message.toStdString();
        EXPECT_TRUE(r.newSources.isEmpty()) << r.newSources.join(" ").toStdString();
        ExpectKept(before, dir.path());
    }
}

// At the first file a run puts in place, the root of the tree it writes is
// down already, and the earlier node files are as they were: the files of
// Multiple's slices (the class folder's root is <project><index>.kml, under
// the master) and of Re-Generate (which cuts nothing).
TEST(RootsDown, BeforeTheFirstFileTakesItsPlace)
{
    const struct {
        const char* name;
        std::function<void(StartedWindow&, const QString& dir)> arm;
        std::function<void(StartedWindow&)> rerun;
        QStringList roots; // relative to dir
    } cases[] = {
        {"Multiple over a folder that holds a large image",
         [](StartedWindow& s, const QString& dir) {
             GeoJpeg(dir + "/maps", "big", 1500, 1100, 10, 1);
             GeoJpeg(dir + "/maps", "square", 1024, 1024, 10.3, 2);
             ListFolders(s, dir, {dir + "/maps"});
         },
         [](StartedWindow& s) {
             const QString dir = s.data.path();
             GeoJpeg(dir + "/maps", "big", 1500, 1100, 10.05, 7);
             ListFolders(s, dir, {dir + "/maps"});
             s.w->Command25_Click();
         },
         {"Default.kml", "maps/DefaultC/Default0.kml"}},
        {"Re-Generate",
         [](StartedWindow& s, const QString& dir) {
             s.machine.dialogs.openAnswers.push_back(GeoJpeg(dir + "/photo", "photo", 2048, 2048, 10, 1));
             s.w->mnuFileOpen_Click();
         },
         [](StartedWindow& s) {
             WriteWorld(s.data.path() + "/photo/photo.jgw", WorldLines(10.05, 50, kPixel));
             s.w->Command30_Click();
         },
         {"photo/photo.kml"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartedWindow s;
        const QString dir = s.data.path();
        c.arm(s, dir);
        s.w->Command25_Click();
        ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        for (const QString& root : c.roots)
            ASSERT_TRUE(QFile::exists(dir + "/" + root)) << root.toStdString();
        QMap<QString, QByteArray> nodes;
        for (const QString& kml : AllKmlFiles(dir))
            nodes.insert(kml, FileHashes(QFileInfo(kml).path()).value(kml));

        QStringList standing;
        bool first = true;
        QMap<QString, QByteArray> nodesAtFirst;
        Publication::SetBeforePlacing([&](const QString&) {
            if (!std::exchange(first, false))
                return;
            for (const QString& root : c.roots) {
                if (QFile::exists(dir + "/" + root))
                    standing << root;
            }
            for (auto it = nodes.begin(); it != nodes.end(); ++it)
                nodesAtFirst.insert(it.key(), FileHashes(QFileInfo(it.key()).path()).value(it.key()));
        });
        c.rerun(s);
        Publication::SetBeforePlacing({});
        EXPECT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        ASSERT_FALSE(first) << "nothing took its place";
        EXPECT_EQ(standing, QStringList());
        for (const QString& root : c.roots) {
            if (!nodes.contains(dir + "/" + root))
                continue;
            nodesAtFirst.remove(dir + "/" + root);
        }
        for (auto it = nodesAtFirst.begin(); it != nodesAtFirst.end(); ++it)
            EXPECT_EQ(it.value(), nodes.value(it.key())) << it.key().toStdString();
        // Up again, over the new tree (the last root is the tree's own).
        for (const QString& root : c.roots)
            EXPECT_TRUE(QFile::exists(dir + "/" + root)) << root.toStdString();
        const KmlWalk walk = WalkSuperOverlay(dir + "/" + c.roots.back());
        EXPECT_GT(walk.reached.size(), 1);
        EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();
    }
}

// The LOW image cannot be read when Transform reaches it: the HIGH image's
// tree, written by this run, is named and opened all the same, and the pair
// then ends as a refused image ends it.
TEST(PairOutcome, ALowImageThatCannotBeReadStillTellsTheHighOne)
{
    StartedWindow s;
    const QString dir = s.data.path();
    s.w->state().SkipCheck6Click = 1;
    s.w->Check6->setChecked(true);
    s.w->state().SkipCheck6Click = 0;
    const QString high = GeoJpeg(dir + "/high", "high", 1024, 1024, 10, 1);
    const QString low = GeoJpeg(dir + "/low", "low", 1024, 1024, 11, 2);
    for (const QString& image : {high, low}) {
        s.machine.dialogs.openAnswers.push_back(image);
        s.w->mnuFileOpen_Click();
        s.w->Command11_Click();
    }
    ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
    {
        QFile f(low);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("no image at all");
    }
    s.machine.prompt.acceptAllMessages = true;
    s.w->Command25_Click();
    ASSERT_EQ(s.machine.prompt.shown.size(), 2u) << s.machine.prompt.texts().join("|").toStdString();
    EXPECT_EQ(s.machine.prompt.shown[0].text, "Unable to load image!");
    const QString highRoot = dir + "/high/high.kml";
    EXPECT_EQ(s.machine.prompt.shown[1].text,
              "The HIGH image '" + high + "' was transformed, and its KML file '" + highRoot + "' was written.\n"
                  + "The LOW image '" + low + "' was not transformed, and no KML file was written for it: the image "
                                              "could not be read.");
    EXPECT_EQ(s.machine.shell.opened, QStringList{highRoot});
    EXPECT_TRUE(QFile::exists(highRoot));
    EXPECT_FALSE(QFile::exists(dir + "/low/low.kml"));
    // The refusal ends the project, with the File menu usable again.
    EXPECT_TRUE(s.w->Projectimage->text().isEmpty());
    EXPECT_TRUE(s.w->mnuFileOpen->isEnabled());
}

} // namespace
} // namespace zr
