// A program killed while it writes its KML files leaves its hidden files
// behind: the earlier files it had set aside (the root it took down among
// them) and the KML files it had not placed yet. The next run over the tree
// takes every one of them, also in a window that cut the same tree before
// the other program ran, and leaves a whole tree.
#include "platform/PartNames.h"
#include "shell/gui/MainWindow.h"
#include "support/KmlChecks.h"
#include "support/RunFixtures.h"
#include "support/WindowFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

// The killed_run helper on one source, in a process of its own.
struct KilledRun {
    bool killed = false; // by its own SIGKILL, as its first KML file was to take its place
    qint64 pid = 0;
    QString said;
};

KilledRun RunAndKill(const QString& mode, const QString& what)
{
    // The helper's window keeps its own folders here.
    QTemporaryDir tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationDirPath() + "/killed_run", {mode, what});
    KilledRun r;
    if (!p.waitForStarted())
        return r;
    r.pid = p.processId();
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
    } else {
        r.killed = p.exitStatus() == QProcess::CrashExit && p.exitCode() == SIGKILL;
    }
    r.said = QString::fromLocal8Bit(p.readAll());
    return r;
}

QStringList MadeBy(const QStringList& parts, qint64 pid)
{
    QStringList made;
    for (const QString& part : parts) {
        const std::optional<PartMaker> maker = PartNameMaker(QFileInfo(part).fileName().toStdString());
        if (maker && maker->pid == pid)
            made << part;
    }
    return made;
}

// The tree under root reads back whole, and it is every KML file under dir.
// A master's links are the roots of trees of their own.
void ExpectWhole(const QString& dir, const QString& root, bool master)
{
    const KmlFile top = ParseKml(root);
    ASSERT_TRUE(top.ok) << root.toStdString() << ": " << top.error.toStdString();
    QSet<QString> files{root};
    QStringList trees{root};
    if (master) {
        trees.clear();
        for (const Link& link : top.links) {
            trees << link.href;
            files.insert(link.href);
        }
    }
    ASSERT_FALSE(trees.isEmpty());
    for (const QString& tree : trees) {
        const KmlWalk walk = WalkSuperOverlay(tree);
        EXPECT_GT(walk.reached.size(), 1) << tree.toStdString();
        EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();
        EXPECT_EQ(walk.shallowestLeaf, walk.depth) << tree.toStdString();
        files.unite(walk.reached);
    }
    QStringList reached(files.begin(), files.end());
    reached.sort();
    QStringList all = AllKmlFiles(dir);
    all.sort();
    EXPECT_EQ(all, reached);
}

TEST(AfterAKilledProgram, TheNextRunInAWindowThatCutTheTreeBeforeTakesItsHiddenFiles)
{
    const struct {
        const char* name;
        const char* mode; // the helper's
        // The source under the data folder; what is opened.
        std::function<QString(const QString& dir)> make;
        QString root; // relative to the data folder
        bool master;
    } roads[] = {
        // Not squares: sliced into a class folder, under a master KML.
        {"a folder of large images", "folder",
         [](const QString& dir) {
             GeoJpeg(dir + "/maps", "a", 1500, 1100, 10, 1);
             GeoJpeg(dir + "/maps", "b", 1500, 1100, 10.15, 2);
             GeoJpeg(dir + "/maps", "c", 1500, 1100, 10.3, 3);
             return dir + "/maps";
         },
         "maps/Default.kml", true},
        {"a folder of squares", "folder",
         [](const QString& dir) {
             GeoJpeg(dir + "/tiles", "a", 1024, 1024, 10, 1);
             GeoJpeg(dir + "/tiles", "b", 1024, 1024, 10.1024, 2);
             return dir + "/tiles";
         },
         "tiles/Default.kml", false},
        {"a large image", "image", [](const QString& dir) { return GeoJpeg(dir, "mosaic", 1500, 1100, 10, 1); },
         "mosaicL/Default.kml", false},
        {"Re-Generate", "regenerate", [](const QString& dir) { return GeoJpeg(dir, "photo", 2048, 2048, 10, 1); },
         "photo.kml", false},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        StartedWindow s;
        const QString dir = s.data.path();
        const QString what = road.make(dir);
        const QString root = dir + "/" + road.root;
        const bool folder = QLatin1String(road.mode) == QLatin1String("folder");
        const auto run = [&](bool regenerate) {
            if (folder) {
                OpenFolder(s, what);
            } else {
                s.machine.dialogs.openAnswers.push_back(what);
                s.w->mnuFileOpen_Click();
            }
            if (regenerate)
                s.w->Command30_Click();
            else
                s.w->Command25_Click();
            EXPECT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
            EXPECT_TRUE(s.w->statusText().contains("successfully")) << s.w->statusText().toStdString();
        };
        run(false);
        ASSERT_TRUE(QFile::exists(root)) << root.toStdString();

        // Another program runs over the same tree and is killed as its
        // first KML file is to take its place.
        const KilledRun other = RunAndKill(road.mode, what);
        ASSERT_TRUE(other.killed) << other.said.toStdString();
        // It had taken the root down: the hidden files are all it left.
        EXPECT_FALSE(QFile::exists(root));
        const QStringList left = PartFilesUnder(dir);
        ASSERT_FALSE(left.isEmpty());
        EXPECT_EQ(MadeBy(left, other.pid).size(), left.size());

        s.w->mnuFileNew_Click();
        run(QLatin1String(road.mode) == QLatin1String("regenerate"));
        const QStringList after = PartFilesUnder(dir);
        EXPECT_TRUE(after.isEmpty()) << "of " << left.size() << " hidden files: " << after.join(" ").toStdString();
        ExpectWhole(dir, root, road.master);
    }
}

} // namespace
} // namespace zr
