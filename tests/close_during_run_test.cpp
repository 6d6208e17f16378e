// Closing the main window while Transform runs: the run stops at its next
// safe point, publishes no root, leaves an earlier tree as it was, and the
// program ends.
#include "platform/qt/QtPlatform.h"
#include "shell/RunError.h"
#include "shell/gui/MainWindow.h"
#include "shell/gui/OptionsDialog.h"
#include "support/CutProcess.h"
#include "support/FileHashes.h"
#include "support/IntakeFixtures.h"
#include "support/StandInTools.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMap>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

// As the window system hands on the window manager's close (the title bar's
// button, Alt+F4): a spontaneous close event to the window, not close().
bool CloseFromTheWindowSystem(QWidget& window)
{
    QCloseEvent event;
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::sendEvent(window.windowHandle(), &event);
    return event.isAccepted();
}

// What the process has done so far, measured so that a loaded machine does
// not change it: the bytes it has read, from any file, and the CPU time of all
// its threads. bytesRead is -1 where the kernel does not tell.
struct Work {
    qint64 bytesRead = -1;
    qint64 cpuMs = 0;
};

Work WorkSoFar()
{
    Work work;
    work.bytesRead = BytesReadSoFar();
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    work.cpuMs = qint64(cpu.tv_sec) * 1000 + cpu.tv_nsec / 1000000;
    return work;
}

// A slice ImageMagick encodes whole (4096 square in these cases) is read back
// from its spool, eight bytes a pixel, just before its encode.
constexpr qint64 kSliceReadBack = qint64(4096) * 4096 * 8;

class CloseDuringRunTest : public StartedWindowTest {
protected:
    // What shows that a run closed during the cut ended there rather than
    // after its work, whatever the machine's speed.
    enum class Stop {
        // The cut reads no further: its source is never read to its end.
        Reading,
        // The slices waiting for their encoder are dropped: after the close
        // no more is read back than the slice under way.
        Waiting,
        // And the encode under way ends early: the stop takes a fraction of
        // the CPU time the rest of that encode would.
        Encoding,
    };

    // A georeferenced JPEG: a small picture (a gradient unless asked),
    // repeated by vips to the size asked, at a quality of 80 or the one
    // asked, progressive (with colours subsampled) if asked.
    QString image(const QString& name, int tileW, int tileH, int across, int down, int quality = 80,
                  const char* fill = "gradient:navy-orange", bool progressive = false)
    {
        const QString base = data.path() + "/" + name;
        const QString tile = MakeImage(base + ".tile.jpg", tileW, tileH, fill);
        QProcess vips;
        vips.start("vips", {"replicate", tile,
                            base + QStringLiteral(".jpg[Q=%1%2]")
                                       .arg(quality)
                                       .arg(progressive ? ",interlace,subsample-mode=on" : ""),
                            QString::number(across), QString::number(down)});
        EXPECT_TRUE(vips.waitForFinished(120000));
        EXPECT_EQ(vips.exitCode(), 0) << vips.readAllStandardError().toStdString();
        QFile::remove(tile);
        WriteWorld(base + ".jgw", WorldLines(10, 50));
        machine.dialogs.openAnswers.push_back(base + ".jpg");
        w->mnuFileOpen_Click();
        EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
        EXPECT_TRUE(w->Command25->isEnabled());
        return base;
    }

    // A window of its own for each case of a table.
    void freshWindow()
    {
        w.reset();
        machine.prompt.shown.clear();
        machine.shell.opened.clear();
        machine.settings.values.clear();
        w = std::make_unique<MainWindow>(machine.platform());
        w->start();
    }

    // What a close during a run met, watched at every pump of the run.
    struct Closed {
        bool reached = false;
        bool refused = false;
        QString statusOnClose;
        bool hiddenWhileStopping = false, statusLost = false;
        Work atStart, atClose, atEnd;
    };

    // Presses Transform and closes the window at the first pump where
    // closeNow() holds, as the program closes it or as the window system
    // hands on the window manager's close.
    Closed transformClosedWhen(const std::function<bool()>& closeNow, bool fromTitleBar = false)
    {
        Closed closed;
        machine.events.onPump = [&] {
            if (closed.reached) {
                closed.hiddenWhileStopping |= !w->isVisible() || !w->windowHandle()->isVisible();
                closed.statusLost |= w->statusText() != kStoppingStatus && w->statusText() != kFinishingStatus;
                return;
            }
            if (!closeNow())
                return;
            ASSERT_TRUE(w->runInProgress());
            closed.reached = true;
            closed.atClose = WorkSoFar();
            closed.refused = fromTitleBar ? !CloseFromTheWindowSystem(*w) : !w->close();
            closed.statusOnClose = w->statusText();
        };
        closed.atStart = WorkSoFar();
        w->Command25_Click();
        closed.atEnd = WorkSoFar();
        machine.events.onPump = nullptr;
        return closed;
    }

    // status: what the window says once closed, stopping the run or, once
    // its files take their places, finishing it.
    void expectStoppedAndClosed(const Closed& closed, const QString& status = kStoppingStatus)
    {
        ASSERT_TRUE(closed.reached) << "the run never reached the point of the close";
        // Answered at once: the run goes on only to its next safe point.
        EXPECT_TRUE(closed.refused);
        EXPECT_EQ(closed.statusOnClose, status);
        // The window stays up, saying so, until the run has stopped.
        EXPECT_FALSE(closed.hiddenWhileStopping);
        EXPECT_FALSE(closed.statusLost);
        EXPECT_FALSE(w->runInProgress());
        // Then the window closes and the program ends, as closing does.
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(machine.settings.values.contains("Zemora Rire/Settings/MainLeft"));
        EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
        EXPECT_TRUE(machine.shell.opened.isEmpty());
    }
};

TEST_F(CloseDuringRunTest, TheRunStopsAndTheProgramEnds)
{
    const struct {
        const char* title;
        int tileW, tileH, across, down; // the image: a tile repeated
        bool earlierTree;               // a root and a slice of an earlier run stand in the slice folder
        bool duringKml;                 // closed once the KML writer runs, not during the cut
        bool fromTitleBar;              // closed by the window manager, not by the program
        const char* slices = "JPG";     // the large-image format
        int quality = 80;               // of the source, and so of the slices
        // Closed once a status matching this shows (the first row of slices
        // is in and their files are being made), not 300 ms in.
        const char* closeAt = nullptr;
        Stop stop = Stop::Reading; // what shows the cut ended at the close
        const char* fill = "gradient:navy-orange";
        bool progressive = false;
        int closeAtDelay = 0; // ms after the status matched
    } cases[] = {
        // 16000 x 12000: closed long before its source is read.
        {"during the cut", 2000, 1500, 8, 6, false, false, false},
        {"during the cut, from the title bar", 2000, 1500, 8, 6, false, false, true},
        {"during the cut, over an earlier tree", 2000, 1500, 8, 6, true, false, false},
        {"while the KML is written, over an earlier tree", 1500, 1100, 2, 2, true, true, false},
        // Slices ImageMagick encodes whole, one at a time, each for seconds:
        // those waiting are not encoded, and the one under way ends early.
        {"while PNG slices are encoded whole", 2000, 1500, 8, 6, false, false, false, "PNG", 92,
         "^Transforming image ([5-9]|1[0-2]) of 12\\b", Stop::Waiting},
        {"while GIF slices are encoded", 2000, 1500, 8, 6, false, false, false, "GIF", 80,
         "^Transforming image ([5-9]|1[0-2]) of 12\\b", Stop::Waiting},
        // The encoder's dithering takes most of a GIF slice's seconds and
        // does not stop when its monitor says so.
        {"while a GIF slice is dithered", 2000, 1500, 8, 6, false, false, false, "GIF", 80,
         "^Transforming image ([5-9]|1[0-2]) of 12\\b", Stop::Encoding, "plasma:", false, 3000},
        // libjpeg takes in all of a progressive file's data before its first
        // row, for seconds.
        {"while a progressive JPEG's data is taken in", 3000, 2000, 6, 6, false, false, false, "JPG", 98, nullptr,
         Stop::Reading, "plasma:", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        freshWindow();
        const QString name = QStringLiteral("img%1").arg(&c - cases);
        const QString base = image(name, c.tileW, c.tileH, c.across, c.down, c.quality, c.fill, c.progressive);
        w->frmOptions().Combo6->setEditText(c.slices);
        const QString slices = base + "L";
        const QString root = slices + "/Default.kml";
        if (c.earlierTree) {
            ASSERT_TRUE(QDir().mkpath(slices));
            WriteWorld(root, {"<kml>an earlier run's root</kml>"});
            // A slice the cut would replace (the KML writer runs after the
            // slices are in, so there it would be replaced before the close).
            if (!c.duringKml)
                MakeImage(slices + "/" + name + "_0.jpg", 64, 64);
        }
        const QMap<QString, QByteArray> before = FileHashes(slices);

        QElapsedTimer sinceStart, sinceMatched;
        sinceStart.start();
        const Closed closed = transformClosedWhen(
            [&] {
                const bool writing = w->statusText() == QLatin1String("Generating kml files...");
                if (c.duringKml)
                    return writing;
                if (!c.closeAt)
                    return sinceStart.elapsed() >= 300;
                if (!sinceMatched.isValid() && w->statusText().contains(QRegularExpression(c.closeAt)))
                    sinceMatched.start();
                return sinceMatched.isValid() && sinceMatched.elapsed() >= c.closeAtDelay;
            },
            c.fromTitleBar);
        expectStoppedAndClosed(closed, c.duringKml ? kFinishingStatus : kStoppingStatus);
        // The run ended at the close, not after its work (a close while the
        // KML is written lets the tree finish: see the root below).
        if (!c.duringKml) {
            ASSERT_GE(closed.atStart.bytesRead, 0) << "/proc/self/io does not tell what was read";
            switch (c.stop) {
            case Stop::Reading:
                EXPECT_LT(closed.atEnd.bytesRead - closed.atStart.bytesRead, QFileInfo(base + ".jpg").size());
                break;
            case Stop::Encoding:
                // Ten times what the stop takes here, idle or loaded; the
                // dithering left to run takes some 10 s more.
                EXPECT_LT(closed.atEnd.cpuMs - closed.atClose.cpuMs, 5000);
                [[fallthrough]];
            case Stop::Waiting:
                EXPECT_LT(closed.atEnd.bytesRead - closed.atClose.bytesRead, 2 * kSliceReadBack);
                break;
            }
        }

        // No tree without a root. A cut stopped midway leaves an earlier
        // root as it was; once the cut's files are in place, the writer
        // finishes and puts the new root up before the window closes.
        const QMap<QString, QByteArray> after = FileHashes(slices);
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (!c.duringKml)
                EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        }
        if (c.earlierTree) {
            EXPECT_TRUE(before.contains(root));
        }
        EXPECT_EQ(QFile::exists(root), c.earlierTree || c.duringKml);
        if (c.duringKml)
            EXPECT_NE(after.value(root), before.value(root));
        // A cut stopped midway publishes nothing: what an earlier run left
        // is as it was, and no file is new, not even a temporary one or a
        // marker (only the pyramid's folders are made before the cut starts).
        for (const QString& file : after.keys()) {
            EXPECT_FALSE(file.endsWith(".part")) << file.toStdString();
            if (!c.duringKml)
                EXPECT_TRUE(before.contains(file)) << file.toStdString();
        }
    }
}

// A JPEG 2000 image is cut by the decoder tool a window at a time: a close
// while a window decodes ends the decoder there, and none of the run's
// slices take the place of an earlier run's, whichever run decodes it.
TEST_F(CloseDuringRunTest, AJpeg2000CutClosedMidWindowLeavesTheEarlierResult)
{
    InstallTool(machine, "mrsidgeodecode_win");
    UseRealProcesses(machine);
    // 2100 x 2100: four windows of 2048, a few tenths of a second each.
    const QString source = data.path() + "/source";
    QDir().mkpath(source);
    MakeImage(source + "/scan.png", 2100, 2100, "gradient:navy-orange");
    MakeJpeg2000(source + "/scan.jp2", source + "/scan.png", 10, 50, 0.0001);

    // The wrapped runner tells when a window's decoder runs, and how it ended.
    const auto real = machine.processes.handler;
    bool decoding = false;
    std::vector<ProcessResult> windows;
    machine.processes.handler = [&](const QStringList& argv, const QString& dir) {
        const bool window = !argv.contains("-log");
        decoding = window;
        const ProcessResult r = real(argv, dir);
        decoding = false;
        if (window)
            windows.push_back(r);
        return r;
    };

    enum class Run { Image, Folder, FolderList };
    const struct {
        const char* title;
        Run run;
    } cases[] = {
        {"the image alone", Run::Image},
        {"a folder of images", Run::Folder},
        {"the folder list", Run::FolderList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        freshWindow();
        windows.clear();

        const QString folder = data.path() + QStringLiteral("/run%1").arg(&c - cases);
        const QString slices = folder + "/DefaultB";
        const QString output = folder + " output";
        ASSERT_TRUE(QDir().mkpath(slices));
        ASSERT_TRUE(QDir().mkpath(output));
        ASSERT_TRUE(QFile::copy(source + "/scan.jp2", folder + "/scan.jp2"));
        ASSERT_TRUE(QFile::copy(source + "/scan.j2w", folder + "/scan.j2w"));
        // An earlier run's result, unlike anything this run would write.
        for (const QString& slice : {"scan1-1", "scan2-1", "scan1-2", "scan2-2"}) {
            WriteWorld(slices + "/" + slice + ".jpg", {"an earlier run's slice " + slice});
            WriteWorld(slices + "/" + slice + ".jgw", WorldLines(20, 40));
        }
        WriteWorld(slices + "/Default.kml", {"<kml>an earlier run's root</kml>"});
        WriteWorld(slices + "/Tgroup1.txt", {"JPG"});
        WriteWorld(output + "/Default.kml", {"<kml>an earlier run's master</kml>"});

        switch (c.run) {
        case Run::Image:
            machine.dialogs.openAnswers.push_back(folder + "/scan.jp2");
            w->mnuFileOpen_Click();
            break;
        case Run::Folder:
            machine.dialogs.folderAnswers.push_back(folder);
            w->Command14_Click();
            break;
        case Run::FolderList:
            w->Check2->setChecked(true);
            machine.dialogs.folderAnswers.push_back(folder);
            w->Command14_Click();
            w->Command15_Click();
            machine.dialogs.folderAnswers.push_back(output);
            w->Command24_Click();
            break;
        }
        ASSERT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
        ASSERT_TRUE(w->Command25->isEnabled());
        const QMap<QString, QByteArray> before = FileHashes(data.path());

        // Closed while a window's decoder runs, so events ran in it.
        const Closed closed = transformClosedWhen([&] { return decoding; });
        expectStoppedAndClosed(closed);
        // The decoder was ended, not waited for, and no other window began.
        EXPECT_EQ(windows.size(), 1u);
        EXPECT_TRUE(!windows.empty() && windows.front().stopped);
        // Byte for byte as it was: no slice, world file, tile or KML of the
        // stopped run, and none of its hidden files.
        const QMap<QString, QByteArray> after = FileHashes(data.path());
        EXPECT_EQ(after.keys(), before.keys());
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_TRUE(after.value(it.key()) == it.value()) << "changed: " << it.key().toStdString();
    }
}

// Re-Generate KML Files closed while its writer runs: the writer stops, the
// earlier root stays as it was, and the window closes once it has stopped.
TEST_F(CloseDuringRunTest, ReGenerateStopsAndTheWindowCloses)
{
    const QString base = image("area", 1024, 1024, 1, 1);
    w->Command25_Click();
    ASSERT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    const QString root = base + ".kml";
    ASSERT_TRUE(QFile::exists(root));
    WriteWorld(root, {"<kml>an earlier run's root</kml>"});
    const QByteArray earlier = FileHashes(QFileInfo(root).path()).value(root);

    bool closed = false, closeRefused = false;
    machine.events.onPump = [&] {
        if (closed || w->statusText() != QLatin1String("Generating kml files..."))
            return;
        closed = true;
        closeRefused = !w->close();
    };
    w->Command30_Click();
    machine.events.onPump = nullptr;

    ASSERT_TRUE(closed) << "the writer never ran";
    EXPECT_TRUE(closeRefused);
    EXPECT_FALSE(w->runInProgress());
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    EXPECT_EQ(FileHashes(QFileInfo(root).path()).value(root), earlier);
}

// A widget that records what reaches it.
class Recorder : public QWidget {
public:
    int presses = 0, keys = 0, closes = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        event->ignore();
    }
};

// The program's own pump: a run lets the request to close the window
// through, while the clicks and keys of a busy window are dropped.
TEST(RunEventPump, LetsTheCloseThroughAndDropsInput)
{
    Recorder widget;
    widget.show();
    const QPointF at(5, 5);
    QCoreApplication::postEvent(&widget, new QMouseEvent(QEvent::MouseButtonPress, at, widget.mapToGlobal(at),
                                                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&widget, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    QCoreApplication::postEvent(&widget, new QCloseEvent);
    QtEventPump pump;
    pump.pump();
    EXPECT_EQ(widget.closes, 1);
    EXPECT_EQ(widget.presses, 0);
    EXPECT_EQ(widget.keys, 0);

    // Outside a run the window takes its input as ever.
    QCoreApplication::postEvent(&widget, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    QCoreApplication::processEvents();
    EXPECT_EQ(widget.keys, 1);
}

} // namespace
} // namespace zr
