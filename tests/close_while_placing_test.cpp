// A close at each moment of a cut over an earlier result (a large image, a
// JPEG 2000 image, a folder of squares): before the first
// file of the run takes its place it keeps every earlier file; from then on
// the run puts the rest in place and writes its KML before the window
// closes, so a closed run never leaves a tree without a root.
#include "shell/run/Publication.h"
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

enum class Kind { LargeJpeg, Jpeg2000, FolderOfSquares };

struct Source {
    const char* name;
    Kind kind;
};

// What the run opens: a 2500 x 1100 JPEG, sliced; a 1100 x 1100 JPEG 2000
// through the decoder; or a folder of two 1024 squares. salt changes the
// pixels, west the world files. The file or folder to open.
QString MakeSource(StartedWindow& s, const Source& source, int salt, double west)
{
    const QString dir = s.data.path();
    switch (source.kind) {
    case Kind::LargeJpeg: {
        const QString path = dir + "/mosaic.jpg";
        EXPECT_TRUE(PatternImage(2500, 1100, salt).save(path, "JPEG", 90));
        WriteWorld(dir + "/mosaic.jgw", WorldLines(west, 50, kPixel));
        return path;
    }
    case Kind::Jpeg2000: {
        const QString png = dir + "/scan.src.png";
        EXPECT_TRUE(PatternImage(1100, 1100, salt).save(png, "PNG"));
        const QString jp2 = MakeJpeg2000(dir + "/scan.jp2", png, west, 50, kPixel);
        QFile::remove(png);
        return jp2;
    }
    case Kind::FolderOfSquares:
        QDir().mkpath(dir + "/tiles");
        for (int i = 0; i < 2; ++i) {
            const QString base = dir + QStringLiteral("/tiles/t%1").arg(i);
            EXPECT_TRUE(PatternImage(1024, 1024, salt + i).save(base + ".jpg", "JPEG", 90));
            WriteWorld(base + ".jgw", WorldLines(west + i * 1024 * kPixel, 50, kPixel));
        }
        return dir + "/tiles";
    }
    return QString();
}

void Open(StartedWindow& s, const Source& source, const QString& what)
{
    if (source.kind == Kind::FolderOfSquares) {
        s.machine.dialogs.folderAnswers.push_back(what);
        s.w->Command14_Click();
    } else {
        s.machine.dialogs.openAnswers.push_back(what);
        s.w->mnuFileOpen_Click();
    }
}

// Where the run writes, and its root.
QString Outputs(const StartedWindow& s, const Source& source)
{
    switch (source.kind) {
    case Kind::LargeJpeg: return s.data.path() + "/mosaicL";
    case Kind::Jpeg2000: return s.data.path() + "/DefaultC";
    case Kind::FolderOfSquares: return s.data.path() + "/tiles";
    }
    return QString();
}

TEST(CloseWhilePlacing, EitherEveryEarlierFileOrANewRootOverAWholeTree)
{
    const Source sources[] = {
        {"a large JPEG", Kind::LargeJpeg}, {"a JPEG 2000", Kind::Jpeg2000}, {"a folder of squares", Kind::FolderOfSquares}};
    const Moment moments[] = {Moment::DuringTheCut, Moment::DecoderDone, Moment::FirstPlacement,
                              Moment::WhileKmlWritten};
    for (const Source& source : sources) {
        for (const Moment moment : moments) {
            if (moment == Moment::DecoderDone && source.kind != Kind::Jpeg2000)
                continue;
            SCOPED_TRACE(testing::Message() << source.name << ", moment " << int(moment));
            StartedWindow s;
            InstallTool(s.machine, "mrsidgeodecode_win");
            UseRealProcesses(s.machine);
            const QString image = MakeSource(s, source, 1, 10);
            Open(s, source, image);
            s.w->Command25_Click();
            ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
            const QString root = Outputs(s, source) + "/Default.kml";
            ASSERT_TRUE(QFile::exists(root));
            QMap<QString, QByteArray> before = FileHashes(Outputs(s, source));
            // A folder's sources lie among its outputs; they are the user's.
            QStringList sourceFiles;
            for (const QString& name : {"t0.jpg", "t0.jgw", "t1.jpg", "t1.jgw"})
                sourceFiles << Outputs(s, source) + "/" + name;
            for (const QString& file : sourceFiles)
                before.remove(file);

            // The source changes, and the same project runs again.
            MakeSource(s, source, 2, 10.05);
            Open(s, source, image);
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
                    EXPECT_TRUE(before.contains(file) || sourceFiles.contains(file)) << file.toStdString();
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
