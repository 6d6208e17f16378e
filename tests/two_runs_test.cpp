// Two runs over one tree at once: a run that reaches a folder another run
// of the program is writing (in another process) is refused with a message
// naming the folder, and changes nothing there; once that run has ended,
// killed or not, the tree is free again.
#include "platform/FolderClaims.h"
#include "shell/run/Publication.h"
#include "shell/gui/MainWindow.h"
#include "support/FileHashes.h"
#include "support/IntakeFixtures.h"
#include "support/RunFixtures.h"
#include "support/StandInTools.h"
#include "support/WindowFixture.h"
#include "support/WindowSnapshot.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

constexpr double kPixel = 0.0001;

// Another run of the program, holding a folder until it is killed.
class OtherRun {
public:
    explicit OtherRun(const QString& folder)
    {
        process_.start(QCoreApplication::applicationDirPath() + "/hold_folder", {folder});
        process_.waitForReadyRead(20000);
        said_ = QString::fromLocal8Bit(process_.readAllStandardOutput()).trimmed();
    }
    ~OtherRun() { kill(); }
    // Once it says so, for as long as it runs.
    bool held() const { return said_ == "held" && process_.state() == QProcess::Running; }
    const QString& said() const { return said_; }
    void kill()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
    QString said_;
};

// The window as the user sees it, the status line aside.
QStringList Window(MainWindow& w)
{
    QStringList lines = QString::fromStdString(WindowSnapshot(w)).split('\n');
    lines.removeIf([](const QString& line) { return line.startsWith("status:") || line.startsWith("sbPanel1:"); });
    return lines;
}

// The lines of one snapshot that the other has not, marked by side.
std::string Changes(const QStringList& before, const QStringList& after)
{
    QStringList changed;
    for (const QString& line : before) {
        if (!after.contains(line))
            changed << "- " + line;
    }
    for (const QString& line : after) {
        if (!before.contains(line))
            changed << "+ " + line;
    }
    return changed.join('\n').toStdString();
}

void OpenImage(StartedWindow& s, const QString& image)
{
    s.machine.dialogs.openAnswers.push_back(image);
    s.w->mnuFileOpen_Click();
}

// A run refused there leaves the window as it was when it was started, so
// that it can be run again at once, and enables nothing a run that wrote
// nothing did not earn. What it had put in place before it met the folder
// is told instead of "nothing".
TEST(TwoRuns, ARunOverAFolderAnotherRunWritesIsRefusedAndTheTreeIsTheOthers)
{
    const auto transform = [](StartedWindow& s) { s.w->Command25_Click(); };
    const auto reopenMaps = [](StartedWindow& s) {
        s.w->Check2->setChecked(false);
        OpenFolder(s, s.data.path() + "/maps");
    };
    const struct {
        const char* name;
        // Opens the input; the folder the other run writes, relative to the data folder.
        std::function<void(StartedWindow&, const QString& dir)> open;
        QString held;
        std::function<void(const QString& dir)> change;
        // Opens the input again, as a user does before pressing Transform once more.
        std::function<void(StartedWindow&)> again;
        std::function<void(StartedWindow&)> press;
        // A run over the input before the other run holds its folder.
        bool earlierRun = true;
        // The message, when the run put something in place first; "" for FolderBusy's own.
        std::function<QString(const QString& dir)> told = {};
        // Transform leaves the window as it found it; Re-Generate locks
        // nothing, and leaves its KML-only mode set as it always does.
        bool windowAsFound = true;
    } cases[] = {
        {"a folder of squares",
         [](StartedWindow& s, const QString& dir) {
             GeoJpeg(dir + "/tiles", "a", 1024, 1024, 10, 1);
             GeoJpeg(dir + "/tiles", "b", 1024, 1024, 10.1024, 2);
             OpenFolder(s, dir + "/tiles");
         },
         "tiles", [](const QString& dir) { GeoJpeg(dir + "/tiles", "a", 1024, 1024, 10, 7); },
         [](StartedWindow& s) { OpenFolder(s, s.data.path() + "/tiles"); }, transform},
        {"a large image, over its slice folder",
         [](StartedWindow& s, const QString& dir) { OpenImage(s, GeoJpeg(dir, "mosaic", 1500, 1100, 10, 1)); },
         "mosaicL", [](const QString& dir) { GeoJpeg(dir, "mosaic", 1500, 1100, 10, 7); },
         [](StartedWindow& s) { OpenImage(s, s.data.path() + "/mosaic.jpg"); }, transform},
        // Each image of the folder meets the other run in its class folder:
        // the run ends at the first.
        {"a folder of large images and a JPEG 2000, over a class folder",
         [](StartedWindow& s, const QString& dir) {
             GeoJpeg2000(dir + "/maps", "a scan", 10, 1);
             GeoJpeg(dir + "/maps", "b wide", 1500, 1100, 10.3, 2);
             GeoJpeg(dir + "/maps", "c tall", 1100, 1500, 10.5, 3);
             OpenFolder(s, dir + "/maps");
         },
         "maps/DefaultC", [](const QString& dir) { GeoJpeg(dir + "/maps", "b wide", 1500, 1100, 10.3, 7); },
         reopenMaps, transform},
        // The first image's slices took their places in their class folder
        // before the second image met the other run in its own.
        {"a first run over a folder of large images, over its second class folder",
         [](StartedWindow& s, const QString& dir) {
             GeoJpeg(dir + "/maps", "a wide", 1500, 1100, 10, 1);
             GeoJpeg(dir + "/maps", "b broad", 2100, 2100, 10.3, 2);
             OpenFolder(s, dir + "/maps");
         },
         "maps/DefaultB", [](const QString&) {}, reopenMaps, transform, false,
         [](const QString& dir) {
             return "The folder '" + dir + "/maps/DefaultB' is being written by another run of the program, so this "
                    "run ended there. What it had made of " + dir + "/maps/a wide.jpg stands where nothing stood "
                    "before. Wait for that run to end, then run this one again.";
         }},
        // The HIGH image's tree, a run of its own, was written before the LOW
        // image met the other run: the pair tells both, as for any failure.
        {"the LOW image of a pair, over its folder",
         [](StartedWindow& s, const QString& dir) {
             s.w->state().SkipCheck6Click = 1;
             s.w->Check6->setChecked(true);
             s.w->state().SkipCheck6Click = 0;
             for (const char* name : {"high", "low"}) {
                 OpenImage(s, GeoJpeg(dir + "/" + name, name, 1024, 1024, 10, 1));
                 s.w->Command11_Click();
             }
         },
         "low", [](const QString& dir) { GeoJpeg(dir + "/low", "low", 1024, 1024, 10, 7); },
         [](StartedWindow&) {}, transform, true,
         [](const QString& dir) {
             return "The HIGH image '" + dir + "/high/high.jpg' was transformed, and its KML file '" + dir
                 + "/high/high.kml' was written.\nThe LOW image '" + dir + "/low/low.jpg' was not transformed, and "
                 "no KML file was written for it: " + FolderBusy{dir + "/low"}.text();
         },
         false},
        {"Re-Generate, over the pyramid's kml folder",
         [](StartedWindow& s, const QString& dir) { OpenImage(s, GeoJpeg(dir, "photo", 2048, 2048, 10, 1)); },
         "photo/Tgroup1/Sgroup1/kml", [](const QString& dir) { WriteWorld(dir + "/photo.jgw", WorldLines(10.05, 50, kPixel)); },
         [](StartedWindow&) {}, [](StartedWindow& s) { s.w->Command30_Click(); }, true, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartedWindow s;
        InstallTool(s.machine, "mrsidgeodecode_win");
        UseRealProcesses(s.machine);
        const QString dir = s.data.path();
        c.open(s, dir);
        if (c.earlierRun) {
            s.w->Command25_Click();
            ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        }
        QMap<QString, QByteArray> before = FileHashes(dir);
        c.change(dir);
        ForgetChanged(before, dir);

        const QString held = dir + "/" + c.held;
        QDir().mkpath(held);
        {
            OtherRun other(held);
            ASSERT_TRUE(other.held()) << other.said().toStdString();
            // Not its word alone: this process finds the folder taken too.
            ASSERT_TRUE(FolderClaims().claim(held) == FolderClaims::Result::Busy)
                << "the other run does not hold " << held.toStdString();
            s.machine.prompt.acceptAllMessages = true;
            c.again(s);
            const QStringList offered = Window(*s.w);
            c.press(s);
            ASSERT_EQ(s.machine.prompt.shown.size(), 1u) << s.machine.prompt.texts().join("|").toStdString();
            EXPECT_EQ(s.machine.prompt.shown[0].text.toStdString(),
                      (c.told ? c.told(dir) : FolderBusy{held}.text()).toStdString());
            EXPECT_FALSE(s.w->statusText().contains("successfully")) << s.w->statusText().toStdString();
            EXPECT_FALSE(s.w->runInProgress());
            if (c.windowAsFound)
                EXPECT_EQ(Changes(offered, Window(*s.w)), "");
            // The other run's tree: nothing of this one took its place there.
            ExpectKept(before, dir);
            EXPECT_EQ(PartFilesUnder(dir), QStringList());
            // Killed, it holds the tree no more.
            other.kill();
        }
        s.machine.prompt.shown.clear();
        c.press(s);
        EXPECT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        EXPECT_TRUE(s.w->statusText().contains("successfully")) << s.w->statusText().toStdString();
        EXPECT_NE(FileHashes(dir), before);
    }
}

} // namespace
} // namespace zr
