// What a run's outcome owner decides on the roads that used to decide it
// apart: a KML-only run closed once its root is up keeps the finished tree;
// a root that cannot be set aside is told once, truly, on every road; and a
// failed re-run over an earlier tree without a root says what stands.
#include "shell/run/Publication.h"
#include "shell/RunError.h"
#include "shell/gui/MainWindow.h"
#include "support/FileHashes.h"
#include "support/IntakeFixtures.h"
#include "support/KmlChecks.h"
#include "support/PinnedFile.h"
#include "support/StandInTools.h"
#include "support/RunFixtures.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <functional>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

constexpr double kPixel = 0.0001;

// Re-Generate writes nothing but KML: once its root is down its files are
// taking their places, and a close then lets it finish, at the root's own
// placing and after it, in the last yield of the writer.
TEST(KmlOnlyRun, ClosedOnceItsRootIsUpKeepsTheFinishedTree)
{
    enum class Moment { AsTheRootTakesItsPlace, AfterTheRootIsUp };
    const struct {
        const char* name;
        std::function<QString(StartedWindow&, const QString& dir)> arm; // the root
        std::function<void(const QString& dir)> move;                    // new world files
    } roads[] = {
        {"one image",
         [](StartedWindow& s, const QString& dir) {
             s.machine.dialogs.openAnswers.push_back(GeoJpeg(dir, "photo", 2048, 2048, 10, 1));
             s.w->mnuFileOpen_Click();
             return dir + "/photo.kml";
         },
         [](const QString& dir) { WriteWorld(dir + "/photo.jgw", WorldLines(10.05, 50, kPixel)); }},
        {"a folder list",
         [](StartedWindow& s, const QString& dir) {
             GeoJpeg(dir + "/east/DefaultC", "east", 1024, 1024, 11, 1);
             ListFolders(s, dir, {dir + "/east/DefaultC"});
             return dir + "/east/DefaultC/Default0.kml";
         },
         [](const QString& dir) { WriteWorld(dir + "/east/DefaultC/east.jgw", WorldLines(11.05, 50, kPixel)); }},
    };
    for (const auto& road : roads) {
        for (const Moment moment : {Moment::AsTheRootTakesItsPlace, Moment::AfterTheRootIsUp}) {
            SCOPED_TRACE(testing::Message() << road.name << ", moment " << int(moment));
            StartedWindow s;
            const QString dir = s.data.path();
            const QString root = road.arm(s, dir);
            s.w->Command25_Click();
            ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
            ASSERT_TRUE(QFile::exists(root));
            const QByteArray earlier = FileHashes(QFileInfo(root).path()).value(root);
            road.move(dir);

            bool closed = false;
            Publication::SetBeforePlacing([&](const QString& target) {
                if (moment == Moment::AsTheRootTakesItsPlace && target == root && !closed) {
                    closed = true;
                    EXPECT_FALSE(s.w->close());
                }
            });
            s.machine.events.onPump = [&] {
                if (moment == Moment::AfterTheRootIsUp && !closed && s.w->statusText().contains("successfully")) {
                    closed = true;
                    EXPECT_FALSE(s.w->close());
                }
            };
            s.w->Command30_Click();
            Publication::SetBeforePlacing({});
            s.machine.events.onPump = nullptr;

            ASSERT_TRUE(closed) << "the run never reached the moment";
            EXPECT_FALSE(s.w->isVisible());
            EXPECT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
            // The tree of this run, whole, under its new root.
            EXPECT_NE(FileHashes(QFileInfo(root).path()).value(root), earlier);
            const KmlWalk walk = WalkSuperOverlay(root);
            EXPECT_GT(walk.reached.size(), 1);
            EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();
            EXPECT_EQ(PartFilesUnder(dir), QStringList());
        }
    }
}

// A root that cannot be set aside keeps the run from putting anything in
// its tree; every road says so once, with the system's reason, and never
// that an earlier file "could not be put back": it never moved.
TEST(RootThatCannotGoDown, IsToldOnceOnEveryRoad)
{
    const struct {
        const char* name;
        std::function<void(StartedWindow&, const QString& dir)> arm;
        std::function<void(StartedWindow&, const QString& dir)> change; // and open again
        std::function<QString(const QString& dir)> root;                // the root to pin
    } roads[] = {
        {"a JPEG 2000",
         [](StartedWindow& s, const QString& dir) {
             s.machine.dialogs.openAnswers.push_back(GeoJpeg2000(dir, "scan", 10, 1));
             s.w->mnuFileOpen_Click();
         },
         [](StartedWindow& s, const QString& dir) {
             s.machine.dialogs.openAnswers.push_back(GeoJpeg2000(dir, "scan", 10.05, 7));
             s.w->mnuFileOpen_Click();
         },
         [](const QString& dir) { return dir + "/DefaultC/Default.kml"; }},
        // The class folder that gets only a copy names its root once the
        // run has begun, in the slices of the other image.
        {"a folder's root named late",
         [](StartedWindow& s, const QString& dir) {
             GeoJpeg(dir + "/maps", "wide", 1500, 1100, 10, 1);
             GeoJpeg(dir + "/maps", "square", 2048, 2048, 10.3, 2);
             OpenFolder(s, dir + "/maps");
         },
         [](StartedWindow& s, const QString& dir) {
             GeoJpeg(dir + "/maps", "square", 2048, 2048, 10.3, 7);
             GeoJpeg(dir + "/maps", "wide", 1500, 1100, 10, 8);
             s.w->Check2->setChecked(false);
             OpenFolder(s, dir + "/maps");
         },
         [](const QString& dir) {
             const QStringList roots = QDir(dir + "/maps/DefaultB").entryList({"Default*.kml"}, QDir::Files);
             return roots.size() == 1 ? dir + "/maps/DefaultB/" + roots.front() : QString();
         }},
        {"Multiple's master",
         [](StartedWindow& s, const QString& dir) {
             GeoJpeg(dir + "/east/DefaultC", "east", 1024, 1024, 11, 1);
             GeoJpeg(dir + "/west/DefaultC", "west", 1024, 1024, 10, 2);
             ListFolders(s, dir, {dir + "/east/DefaultC", dir + "/west/DefaultC"});
         },
         [](StartedWindow& s, const QString& dir) {
             GeoJpeg(dir + "/east/DefaultC", "east", 1024, 1024, 11.05, 7);
             ListFolders(s, dir, {dir + "/east/DefaultC", dir + "/west/DefaultC"});
         },
         [](const QString& dir) { return dir + "/Default.kml"; }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        StartedWindow s;
        InstallTool(s.machine, "mrsidgeodecode_win");
        UseRealProcesses(s.machine);
        const QString dir = s.data.path();
        road.arm(s, dir);
        s.w->Command25_Click();
        ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        const QString root = road.root(dir);
        ASSERT_TRUE(QFile::exists(root)) << root.toStdString();
        QMap<QString, QByteArray> before = FileHashes(dir);
        road.change(s, dir);
        // The sources changed; everything the earlier run made is to stay.
        ForgetChanged(before, dir);
        s.machine.prompt.shown.clear();

        PinnedFile pin(root);
        if (!pin.pinned())
            GTEST_SKIP() << pin.why().toStdString();
        s.machine.prompt.acceptAllMessages = true;
        s.w->Command25_Click();
        pin.release();
        ASSERT_EQ(s.machine.prompt.shown.size(), 1u) << s.machine.prompt.texts().join("|").toStdString();
        const QString message = s.machine.prompt.shown[0].text;
        EXPECT_EQ(message.count("could not be set aside"), 1) << message.toStdString();
        EXPECT_TRUE(message.contains(root)) << message.toStdString();
        EXPECT_FALSE(message.contains("put back")) << message.toStdString();
        EXPECT_FALSE(s.w->statusText().contains("successfully")) << s.w->statusText().toStdString();
        ExpectKept(before, dir);
        EXPECT_EQ(PartFilesUnder(dir), QStringList());
    }
}

// A run was killed while its files took their places: the root it took
// down is gone, the earlier tiles stand without one. A re-run whose source
// is damaged keeps them, and says that no root stands over them.
TEST(AfterAKilledRun, AFailedRerunSaysNoRootStands)
{
    const struct {
        const char* name;
        int width, height;
        QString root; // relative to the data folder
    } cases[] = {
        {"a square", 1024, 1024, "photo.kml"},
        {"a large image", 1500, 1100, "photoL/Default.kml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartedWindow s;
        const QString dir = s.data.path();
        const QString image = GeoJpeg(dir, "photo", c.width, c.height, 10, 1);
        s.machine.dialogs.openAnswers.push_back(image);
        s.w->mnuFileOpen_Click();
        s.w->Command25_Click();
        ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        ASSERT_TRUE(QFile::remove(dir + "/" + c.root));
        CutShort(image);
        s.machine.dialogs.openAnswers.push_back(image);
        s.w->mnuFileOpen_Click();
        s.machine.prompt.acceptAllMessages = true;
        s.w->Command25_Click();
        ASSERT_EQ(s.machine.prompt.shown.size(), 1u) << s.machine.prompt.texts().join("|").toStdString();
        const QString message = s.machine.prompt.shown[0].text;
        EXPECT_TRUE(message.contains("No KML file was written, and no root KML file stands over the files an earlier "
                                     "run left: they were kept as they were, but no KML file shows them."))
            << message.toStdString();
        EXPECT_FALSE(message.contains("still show")) << message.toStdString();
        EXPECT_FALSE(QFile::exists(dir + "/" + c.root));
    }
}

} // namespace
} // namespace zr
