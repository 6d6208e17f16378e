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

TEST(TwoRuns, ARunOverAFolderAnotherRunWritesIsRefusedAndTheTreeIsTheOthers)
{
    const struct {
        const char* name;
        // Opens the input; the folder the other run writes, relative to the data folder.
        std::function<void(StartedWindow&, const QString& dir)> open;
        QString held;
        std::function<void(const QString& dir)> change;
        std::function<void(StartedWindow&)> run;
    } cases[] = {
        {"a folder of squares",
         [](StartedWindow& s, const QString& dir) {
             GeoJpeg(dir + "/tiles", "a", 1024, 1024, 10, 1);
             GeoJpeg(dir + "/tiles", "b", 1024, 1024, 10.1024, 2);
             s.machine.dialogs.folderAnswers.push_back(dir + "/tiles");
             s.w->Command14_Click();
         },
         "tiles", [](const QString& dir) { GeoJpeg(dir + "/tiles", "a", 1024, 1024, 10, 7); },
         [](StartedWindow& s) { s.w->Command25_Click(); }},
        {"a large image, over its slice folder",
         [](StartedWindow& s, const QString& dir) {
             s.machine.dialogs.openAnswers.push_back(GeoJpeg(dir, "mosaic", 1500, 1100, 10, 1));
             s.w->mnuFileOpen_Click();
         },
         "mosaicL", [](const QString& dir) { GeoJpeg(dir, "mosaic", 1500, 1100, 10, 7); },
         [](StartedWindow& s) { s.w->Command25_Click(); }},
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
         [](StartedWindow& s) {
             s.w->Check2->setChecked(false);
             OpenFolder(s, s.data.path() + "/maps");
             s.w->Command25_Click();
         }},
        {"Re-Generate, over the pyramid's kml folder",
         [](StartedWindow& s, const QString& dir) {
             s.machine.dialogs.openAnswers.push_back(GeoJpeg(dir, "photo", 2048, 2048, 10, 1));
             s.w->mnuFileOpen_Click();
         },
         "photo/Tgroup1/Sgroup1/kml", [](const QString& dir) { WriteWorld(dir + "/photo.jgw", WorldLines(10.05, 50, kPixel)); },
         [](StartedWindow& s) { s.w->Command30_Click(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartedWindow s;
        InstallTool(s.machine, "mrsidgeodecode_win");
        UseRealProcesses(s.machine);
        const QString dir = s.data.path();
        c.open(s, dir);
        s.w->Command25_Click();
        ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        QMap<QString, QByteArray> before = FileHashes(dir);
        c.change(dir);
        ForgetChanged(before, dir);

        const QString held = dir + "/" + c.held;
        {
            OtherRun other(held);
            ASSERT_TRUE(other.held()) << other.said().toStdString();
            // Not its word alone: this process finds the folder taken too.
            ASSERT_TRUE(FolderClaims().claim(held) == FolderClaims::Result::Busy)
                << "the other run does not hold " << held.toStdString();
            s.machine.prompt.acceptAllMessages = true;
            c.run(s);
            ASSERT_EQ(s.machine.prompt.shown.size(), 1u) << s.machine.prompt.texts().join("|").toStdString();
            EXPECT_EQ(s.machine.prompt.shown[0].text.toStdString(), FolderBusy{held}.text().toStdString());
            EXPECT_FALSE(s.w->statusText().contains("successfully")) << s.w->statusText().toStdString();
            EXPECT_FALSE(s.w->runInProgress());
            // The other run's tree: nothing of this one took its place there.
            ExpectKept(before, dir);
            EXPECT_EQ(PartFilesUnder(dir), QStringList());
            // Killed, it holds the tree no more.
            other.kill();
        }
        s.machine.prompt.shown.clear();
        c.run(s);
        EXPECT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        EXPECT_TRUE(s.w->statusText().contains("successfully")) << s.w->statusText().toStdString();
        EXPECT_NE(FileHashes(dir), before);
    }
}

} // namespace
} // namespace zr
