// One image of a pyramid that cannot be made (ImageMagick's transparent
// paint, a clone, a reduction or a write failing, as an image error and not
// memory) ends the whole run: no wait is left hanging on its siblings, the
// window says what failed, no KML is written and the earlier tree keeps
// every byte.
#include "shell/gui/MainWindow.h"
#include "support/FileHashes.h"
#include "support/IntakeFixtures.h"
#include "support/Watchdog.h"
#include "support/WindowFixture.h"
#include "tiling/pyramid/TileImages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <chrono>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;
using namespace std::chrono_literals;

// A JPEG of the pattern, salted: every pixel differs from the other salt's.
QString WritePicture(const QString& path, int width, int height, int salt)
{
    EXPECT_TRUE(PatternImage(width, height, salt).save(path, "JPEG", 90)) << path.toStdString();
    return path;
}

struct NodeCase {
    const char* name;
    NodeStep step;
    int nth;
    bool every;       // each nth call fails, not only the nth
    bool transparent; // "Transparent Image" ticked: the finest images are painted
};

const NodeCase kCases[] = {
    // Many finest images failing, their siblings holding their places: the
    // source reader used to wait for room for good.
    {"every fifth paint", NodeStep::Paint, 5, true, true},
    {"one paint", NodeStep::Paint, 7, false, true},
    {"one clone", NodeStep::Clone, 9, false, false},
    {"one reduction", NodeStep::Reduce, 3, false, false},
    {"one write", NodeStep::Write, 11, false, false},
};

struct Kind {
    const char* name;
    int width, height;
    QString root; // relative to the image's folder
};

const Kind kKinds[] = {
    {"a square", 2048, 2048, "area.kml"},
    {"a large image", 3000, 2000, "areaL/Default.kml"},
};

TEST(NodeFailures, EndTheRunAndKeepTheEarlierTree)
{
    for (const Kind& kind : kKinds) {
        for (const NodeCase& c : kCases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            StartedWindow s;
            const QString dir = s.data.path() + "/maps";
            QDir().mkpath(dir);
            const QString image = WritePicture(dir + "/area.jpg", kind.width, kind.height, 1);
            WriteWorld(dir + "/area.jgw", WorldLines(10, 50));
            s.w->Check4->setChecked(c.transparent);
            s.machine.dialogs.openAnswers.push_back(image);
            s.w->mnuFileOpen_Click();
            s.w->Command25_Click();
            ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
            const QString root = dir + "/" + kind.root;
            ASSERT_TRUE(QFile::exists(root));
            const QMap<QString, QByteArray> before = FileHashes(dir);

            // Another picture of the same size and place: any file of the
            // failed run that took its place would show.
            WritePicture(image, kind.width, kind.height, 2);
            const QMap<QString, QByteArray> sources = FileHashes(dir);
            s.machine.dialogs.openAnswers.push_back(image);
            s.w->mnuFileOpen_Click();
            s.w->Check4->setChecked(c.transparent);
            s.w->Check3->setChecked(true);
            s.machine.shell.opened.clear();
            s.machine.prompt.expectAny();
            FailNodeStepAt(c.step, c.nth, c.every);
            {
                const Watchdog watch(120s);
                s.w->Command25_Click();
            }
            FailNodeStepAt(c.step, 0);

            ASSERT_EQ(s.machine.prompt.shown.size(), 1u) << s.machine.prompt.texts().join("|").toStdString();
            const QString message = s.machine.prompt.shown[0].text;
            EXPECT_TRUE(message.contains("No KML file was written: the earlier result was kept"))
                << message.toStdString();
            // The cause names the image of the tree it was making.
            EXPECT_TRUE(message.contains(QRegularExpression("unable to (make|write) image `" + QRegularExpression::escape(dir) + "/")))
                << message.toStdString();
            EXPECT_FALSE(s.w->statusText().contains("successfully")) << s.w->statusText().toStdString();
            EXPECT_TRUE(s.machine.shell.opened.isEmpty());
            EXPECT_FALSE(s.w->runInProgress());
            QMap<QString, QByteArray> kept = before;
            kept.remove(image);
            ExpectKept(kept, dir);
            // Nothing of the run is left beside the tree either.
            EXPECT_EQ(FileHashes(dir).size(), sources.size()) << "new files under " << dir.toStdString();
        }
    }
}

} // namespace
} // namespace zr
