// A source given up alone, while the run goes on with the others, lets go of
// everything it holds: its images waiting for parents that will never be
// made, and their places among the rows in flight. Six such sources used to
// leave the next one waiting for room for good.
#include "support/TiffDamage.h"
#include "support/Watchdog.h"
#include "tiling/Splitters.h"
#include "tiling/pyramid/GridWork.h"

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

} // namespace
} // namespace zr
