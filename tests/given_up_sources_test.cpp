// A source given up alone, while the run goes on with the others, lets go of
// everything it holds: its images waiting for parents that will never be
// made, and their places among the rows in flight. Six such sources used to
// leave the next one waiting for room for good.
#include "shell/gui/MainWindow.h"
#include "support/TiffDamage.h"
#include "support/Watchdog.h"
#include "support/WindowFixture.h"
#include "tiling/Splitters.h"
#include "tiling/pyramid/GridWork.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace zr {
namespace {

using namespace zr::test;
using namespace std::chrono_literals;

// Holds each refusal back until images of the refused source wait for their
// siblings, so that the release is tested with something to release.
class HeldRefusals {
public:
    explicit HeldRefusals(bool hold)
    {
        SetOnImageWaiting([this] {
            std::lock_guard lock(mutex_);
            ++waiting_;
            changed_.notify_all();
        });
        if (hold)
            SetBeforeSourceGivesUp([this] {
                std::unique_lock lock(mutex_);
                // A give-up of the whole run has nothing new to wait for.
                if (changed_.wait_for(lock, 5s, [this] { return waiting_ > seen_; }))
                    ++held_;
                seen_ = waiting_;
            });
    }
    ~HeldRefusals()
    {
        SetOnImageWaiting({});
        SetBeforeSourceGivesUp({});
    }
    int held() const { return held_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0, seen_ = 0, held_ = 0;
};

TEST(GivenUpAlone, EveryWaitEndsAndEachBrokenSourceIsNamed)
{
    const struct {
        const char* moment;
        int strip; // of 64, 16 rows each
        bool hold;
    } cases[] = {
        {"before the first row", 0, false},
        {"after the first row waits", 20, true},
        {"on the last row", 63, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        QTemporaryDir dir;
        QStringList broken;
        for (int i = 0; i < 6; ++i)
            broken << MakeStripTiff(dir.filePath(QStringLiteral("b%1.tif").arg(i)), 1024, 1024, i, c.strip);
        MakeStripTiff(dir.filePath("good.tif"), 1024, 1024, 9, -1);

        SplitRequest request;
        request.base = dir.path();
        request.sources = ListSplitSources(dir.path());
        request.classes.class1024 = true;
        request.options.format = "JPG";
        request.options.qualityText = "90";
        request.workers = 2;
        ASSERT_EQ(request.sources.size(), 7u);

        HeldRefusals refusals(c.hold);
        SplitResult r;
        {
            Watchdog watchdog(120s);
            r = Split1024(request);
        }
        if (c.hold)
            EXPECT_GT(refusals.held(), 0) << "no refusal came while images waited";
        QStringList named;
        for (const StepFailure& f : r.failures)
            named << QFileInfo(f.source).fileName();
        named.removeDuplicates();
        named.sort();
        EXPECT_EQ(named, QStringList({"b0.tif", "b1.tif", "b2.tif", "b3.tif", "b4.tif", "b5.tif"}));
        // The good source is cut whole: nothing earlier stood in its way.
        for (const PlannedImage& im : PlanPyramid(SizeClass::Class1024, dir.path(), "good", request.options))
            EXPECT_TRUE(QFileInfo::exists(im.path)) << im.path.toStdString();
        EXPECT_TRUE(QDir(dir.path()).entryList({".zr-*"}, QDir::Files | QDir::Hidden).isEmpty());
    }
}

// Through the window, whichever road the folder takes: the run ends, with one
// message that names every broken source.
TEST(GivenUpAlone, EachRoadEndsWithOneMessageNamingEachBrokenSource)
{
    const struct {
        const char* road;
        int side;          // of every image: 1024 squares, or large
        QStringList folders; // each holds b<k>.tif (broken) for its k and a good one
        bool multiple;     // the folders are listed for Multiple
    } cases[] = {
        {"a folder of squares", 1024, {"b0 b1 b2 b3 b4 b5"}, false},
        {"a folder of large images", 1100, {"b0 b1 b2"}, false},
        {"Multiple", 1024, {"b0 b1 b2", "b3 b4 b5"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        StartedWindow s;
        QStringList broken, folders;
        for (const QString& names : c.folders) {
            const QString folder = s.data.filePath(QStringLiteral("f%1").arg(folders.size()));
            QDir().mkpath(folder);
            folders << folder;
            for (const QString& name : names.split(' ')) {
                const int k = name.mid(1).toInt();
                // The strip of row 320: the first row of images waits.
                broken << MakeStripTiff(folder + "/" + name + ".tif", c.side, c.side, k, 20);
            }
            MakeStripTiff(folder + "/good.tif", c.side, c.side, 9, -1);
        }
        if (c.multiple) {
            s.w->Check2->setChecked(true);
            for (const QString& folder : folders) {
                s.machine.dialogs.folderAnswers.push_back(folder);
                s.w->Command14_Click();
                s.w->Command15_Click();
            }
        } else {
            s.machine.dialogs.folderAnswers.push_back(folders.front());
            s.w->Command14_Click();
        }
        ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        HeldRefusals refusals(true);
        s.machine.prompt.acceptAllMessages = true;
        {
            Watchdog watchdog(300s);
            s.w->Command25_Click();
        }
        ASSERT_EQ(s.machine.prompt.shown.size(), 1u) << s.machine.prompt.texts().join("|").toStdString();
        const QString message = s.machine.prompt.shown[0].text;
        // Named by the file that could not be cut: Multiple cuts the copies
        // of squares in its class folders.
        for (const QString& image : broken) {
            const QString name = "/" + QFileInfo(image).fileName();
            EXPECT_TRUE(message.contains(name)) << name.toStdString() << " in " << message.toStdString();
        }
        EXPECT_FALSE(s.w->runInProgress());
    }
}

} // namespace
} // namespace zr
