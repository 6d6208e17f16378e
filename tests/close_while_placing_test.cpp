// A close at each moment of a cut over an earlier result: before the first
// file of the run takes its place it keeps every earlier file; from then on
// the run puts the rest in place and writes its KML before the window
// closes, so a closed run never leaves a tree without a root.
#include "platform/Publication.h"
#include "shell/RunError.h"
#include "shell/gui/MainWindow.h"
#include "support/FileHashes.h"
#include "support/IntakeFixtures.h"
#include "support/KmlChecks.h"
#include "support/StandInTools.h"
#include "support/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

constexpr double kPixel = 0.0001;

enum class Moment {
    DuringTheCut,    // no file of the run in place yet
    DecoderDone,     // JPEG 2000: every window decoded, their tiles being cut
    FirstPlacement,  // as the first file takes its place
    WhileKmlWritten, // the KML writer at work
};

struct Source {
    const char* name;
    bool jpeg2000;
};

// The image, sliced: a 2500 x 1100 JPEG, or a 1100 x 1100 JPEG 2000 through
// the decoder; salt changes its pixels, west its world file.
QString MakeSource(StartedWindow& s, const Source& source, int salt, double west)
{
    const QString dir = s.data.path();
    if (!source.jpeg2000) {
        const QString path = dir + "/mosaic.jpg";
        EXPECT_TRUE(PatternImage(2500, 1100, salt).save(path, "JPEG", 90));
        WriteWorld(dir + "/mosaic.jgw", WorldLines(west, 50, kPixel));
        return path;
    }
    const QString png = dir + "/scan.src.png";
    EXPECT_TRUE(PatternImage(1100, 1100, salt).save(png, "PNG"));
    const QString jp2 = MakeJpeg2000(dir + "/scan.jp2", png, west, 50, kPixel);
    QFile::remove(png);
    return jp2;
}

// Where the run writes, and its root.
QString Outputs(const StartedWindow& s, const Source& source)
{
    return s.data.path() + (source.jpeg2000 ? "/DefaultC" : "/mosaicL");
}

TEST(CloseWhilePlacing, EitherEveryEarlierFileOrANewRootOverAWholeTree)
{
    const Source sources[] = {{"a large JPEG", false}, {"a JPEG 2000", true}};
    const Moment moments[] = {Moment::DuringTheCut, Moment::DecoderDone, Moment::FirstPlacement,
                              Moment::WhileKmlWritten};
    for (const Source& source : sources) {
        for (const Moment moment : moments) {
            if (moment == Moment::DecoderDone && !source.jpeg2000)
                continue;
            SCOPED_TRACE(testing::Message() << source.name << ", moment " << int(moment));
            StartedWindow s;
            InstallTool(s.machine, "mrsidgeodecode_win");
            UseRealProcesses(s.machine);
            const QString image = MakeSource(s, source, 1, 10);
            s.machine.dialogs.openAnswers.push_back(image);
            s.w->mnuFileOpen_Click();
            s.w->Command25_Click();
            ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
            const QString root = Outputs(s, source) + "/Default.kml";
            ASSERT_TRUE(QFile::exists(root));
            const QMap<QString, QByteArray> before = FileHashes(Outputs(s, source));

            // The source changes, and the same project runs again.
            MakeSource(s, source, 2, 10.05);
            s.machine.dialogs.openAnswers.push_back(image);
            s.w->mnuFileOpen_Click();
            ASSERT_TRUE(s.w->Command25->isEnabled());
            bool closed = false;
            QString statusAtEnd;
            const auto close = [&] {
                if (closed)
                    return;
                closed = true;
                EXPECT_FALSE(s.w->close()); // refused while the run goes on
            };
            const int decoderRuns = 4 + 1; // the probe, then 2 x 2 windows
            // A busy machine may show several texts of the cut at one pump:
            // any of them will do, as long as nothing is in place yet.
            bool placed = false;
            Publication::SetBeforePlacing([&](const QString&) {
                placed = true;
                if (moment == Moment::FirstPlacement)
                    close();
            });
            s.machine.events.onPump = [&] {
                if (closed) {
                    statusAtEnd = s.w->statusText();
                    return;
                }
                const QString status = s.w->statusText();
                const bool cutting = status.startsWith("Transforming image") && !placed;
                switch (moment) {
                case Moment::DuringTheCut:
                    if (cutting)
                        close();
                    break;
                case Moment::DecoderDone:
                    if (int(s.machine.processes.calls.size()) >= decoderRuns && cutting)
                        close();
                    break;
                case Moment::WhileKmlWritten:
                    if (status == "Generating kml files...")
                        close();
                    break;
                case Moment::FirstPlacement:
                    break;
                }
            };
            s.w->Command25_Click();
            Publication::SetBeforePlacing({});
            s.machine.events.onPump = nullptr;

            ASSERT_TRUE(closed) << "the run never reached the moment";
            EXPECT_FALSE(s.w->isVisible()); // the program ends
            EXPECT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
            if (moment == Moment::DuringTheCut || moment == Moment::DecoderDone) {
                // Stopped before anything took its place: every earlier file
                // as it was, and nothing new.
                ExpectKept(before, Outputs(s, source));
                const QMap<QString, QByteArray> after = FileHashes(Outputs(s, source));
                for (const QString& file : after.keys())
                    EXPECT_TRUE(before.contains(file)) << file.toStdString();
                EXPECT_EQ(statusAtEnd, kStoppingStatus);
                continue;
            }
            // Finished: a new root over a tree that reads back whole, of the
            // changed source.
            EXPECT_NE(FileHashes(Outputs(s, source)).value(root), before.value(root));
            const KmlWalk walk = WalkSuperOverlay(root);
            EXPECT_GT(walk.reached.size(), 1);
            EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();
            for (const QString& node : walk.reached) {
                const KmlFile kml = ParseKml(node);
                EXPECT_TRUE(kml.ok) << node.toStdString();
                if (kml.hasOverlay)
                    EXPECT_TRUE(QFile::exists(kml.icon)) << kml.icon.toStdString();
            }
            EXPECT_NEAR(ParseKml(root).region.west, 10.05, 1e-9);
            for (const QString& file : FileHashes(Outputs(s, source)).keys())
                EXPECT_FALSE(QFileInfo(file).fileName().startsWith(".zr-")) << file.toStdString();
            EXPECT_EQ(statusAtEnd, kFinishingStatus);
        }
    }
}

} // namespace
} // namespace zr
