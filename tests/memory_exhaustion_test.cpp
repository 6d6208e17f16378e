// A cut that runs out of memory ends by itself with a failure that names the
// memory, leaves no hidden file behind and keeps the tree an earlier run made;
// the next cut that has memory works as before.
#include "imagery/WorldFile.h"
#include "platform/MemoryReserve.h"
#include "tiling/slices/LargeImageCut.h"
#include "tiling/slices/SliceGrid.h"
#include "tiling_fixture.h"
#include "support/CutProcess.h"
#include "support/IntakeFixtures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace zr {
namespace {

using namespace zr::test;

// Every file under root (hidden ones too), relative path -> its bytes' hash.
std::map<QString, QByteArray> Hashes(const QString& root)
{
    std::map<QString, QByteArray> hashes;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        hashes[QDir(root).relativeFilePath(path)] = QCryptographicHash::hash(FileBytes(path), QCryptographicHash::Sha256);
    }
    return hashes;
}

// Files and folders whose names start with a dot: what a cut writes before
// it puts its files in place.
QStringList Hidden(const QString& root)
{
    QStringList hidden;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith(QLatin1Char('.')))
            hidden << QDir(root).relativeFilePath(it.filePath());
    }
    return hidden;
}

std::string Join(const QStringList& l)
{
    return l.join(QLatin1Char('\n')).toStdString();
}

OutputOptions JpegTiles()
{
    OutputOptions o;
    o.format = QStringLiteral("JPG");
    o.qualityText = QStringLiteral("90");
    o.transparentColor = QStringLiteral("RGB(255, 0, 255)");
    return o;
}

// ---- a real cut in a process whose address space is limited -------------

// The helper beside the tests: the cut may take mib MiB beyond what its
// process holds when the cut begins, on two processors (one worker and the
// decoder, so that the thread stacks it takes are the same on any machine).
Child RunLimited(int mib, const QStringList& args)
{
    return RunCutHelper(mib, 2, args, 120000);
}

constexpr int kUnlimited = 1 << 20; // MiB: no limit a cut meets

struct LimitCase {
    const char* name;
    const char* mode;  // the helper's: split1024, split2048 or large
    int side;          // of the generated square; 0: the 6000 x 4000 image
    int mib;           // well below what the cut takes (measured: about 100,
                       // 140 and over 160 MiB), above what its threads take (50)
    bool reference;    // the argument-list engine: only its convert's end matters
    // The 6000 x 4000 image's file: a JPEG, or a JPEG-compressed TIFF, which
    // ImageMagick reads whole into one block too large to be put on disk.
    const char* wide = "wide.jpg";
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnderALimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(UnderALimit, EndsNamingMemoryAndKeepsTheEarlierTree)
{
    const LimitCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList args{QString::fromLatin1(c.mode)};
    QString tree = dir.path();
    if (c.side > 0) {
        MakePhoto(dir.filePath("A.jpg"), c.side);
        args << dir.path();
    } else {
        const QString wide = dir.filePath(QString::fromLatin1(c.wide));
        ASSERT_TRUE(MagickConvert({"-size", "6000x4000", "gradient:navy-orange", "-compress", "JPEG", wide}).ok);
        WriteWorld(WorldFilePath(dir.path(), "wide", QFileInfo(wide).suffix()), WorldLines(10, 50, 0.0001));
        tree = dir.filePath("slices");
        ASSERT_TRUE(QDir().mkdir(tree));
        args << wide << tree;
    }
    if (c.reference)
        args << QStringLiteral("arguments");

    QElapsedTimer clock;
    clock.start();
    if (!c.reference) {
        const Child earlier = RunLimited(kUnlimited, args);
        ASSERT_TRUE(earlier.ended);
        ASSERT_EQ(earlier.exitCode, 0) << Join(earlier.failures);
    }
    const auto before = Hashes(tree);

    const Child limited = RunLimited(c.mib, args);
    ASSERT_TRUE(limited.ended) << "killed after two minutes, or ended by a signal";
    EXPECT_EQ(limited.exitCode, 1);
    ASSERT_FALSE(limited.failures.isEmpty());
    for (const QString& f : limited.failures) {
        // convert's own "no images defined", after a read that ran out of
        // memory, is no cause.
        if (c.reference)
            EXPECT_TRUE(f.contains("memory", Qt::CaseInsensitive) && !f.contains("no images defined"))
                << f.toStdString();
        else
            EXPECT_TRUE(f.contains(": out of memory while ")) << f.toStdString();
    }
    EXPECT_LT(clock.elapsed(), 30000);
    if (c.reference)
        return;
    EXPECT_EQ(Join(Hidden(dir.path())), "");
    EXPECT_TRUE(Hashes(tree) == before) << "the earlier run's files changed";
}

INSTANTIATE_TEST_SUITE_P(Cuts, UnderALimit,
                         ::testing::Values(LimitCase{"Split1024", "split1024", 1024, 60, false},
                                           LimitCase{"Split2048", "split2048", 2048, 80, false},
                                           LimitCase{"LargeImage", "large", 0, 100, false},
                                           LimitCase{"LargeImageByConvert", "large", 0, 100, true},
                                           LimitCase{"LargeTiffByConvert", "large", 0, 100, true, "wide.tif"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ImageMagick loaded its message texts with the first error it reported;
// should memory be gone then, the load failed and its report of that waited
// for the lock the load held (or crashed on the half-made list). Loaded at
// start, an error with no memory left is reported and the call ends.
TEST(NoMemoryLeft, ImageMagickReportsAnErrorInsteadOfWaitingForItself)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Child c = RunLimited(4, {QStringLiteral("identify"), dir.filePath("missing.jpg")});
    ASSERT_TRUE(c.ended) << "killed after two minutes, or ended by a signal";
    EXPECT_EQ(c.exitCode, 1);
    ASSERT_EQ(c.failures.size(), 1);
    EXPECT_TRUE(c.failures[0].startsWith("out of memory while running identify: unable to open image"))
        << c.failures[0].toStdString();
}

// ---- one allocation made to fail, in this process --------------------------

struct FaultCase {
    const char* name;
    AllocationSite site;
    int nth;
    bool large;           // a large image's slices and pyramids; otherwise a 2048 split
    const char* activity; // what the failure names
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class OneAllocationFails : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        if (GetParam().large) {
            MakeImage(dir_.filePath("wide.jpg"), 2500, 1100, "gradient:navy-orange");
            tree_ = dir_.filePath("slices");
            ASSERT_TRUE(QDir().mkdir(tree_));
        } else {
            MakePhoto(dir_.filePath("A.jpg"), 2048);
            tree_ = dir_.path();
        }
    }

    void TearDown() override { FailAllocationAt(GetParam().site, 0); }

    // The failures' texts; none when the cut was whole.
    QStringList cut()
    {
        QStringList texts;
        if (GetParam().large) {
            LargeImageCut cut;
            cut.image = dir_.filePath("wide.jpg");
            cut.grid = *MakeSliceGrid(2500, 1100, SliceSizeFor(2500, 1100));
            cut.names = {tree_, QStringLiteral("wide"), QStringLiteral("JPG")};
            cut.world = *ParseWorldFile(WorldLines(10, 50, 0.0001)).file;
            cut.pyramids = JpegTiles();
            for (const StepFailure& f : CutLargeImage(cut))
                texts << f.text();
            return texts;
        }
        SplitRequest request = FolderSpec(tree_, ListSplitSources(tree_), {false, true, false});
        request.workers = 2; // the third thread to start is the decoder
        for (const StepFailure& f : Split2048(request).failures)
            texts << f.text();
        return texts;
    }

    QTemporaryDir dir_;
    QString tree_;
};

TEST_P(OneAllocationFails, TheCutEndsNamingMemoryAndTheNextOneIsWhole)
{
    const FaultCase& c = GetParam();
    ASSERT_EQ(Join(cut()), "");
    const auto before = Hashes(tree_);

    FailAllocationAt(c.site, c.nth);
    const QStringList failures = cut();
    FailAllocationAt(c.site, 0);
    ASSERT_FALSE(failures.isEmpty()) << "no allocation failed";
    for (const QString& f : failures)
        EXPECT_TRUE(f.endsWith(QStringLiteral(": out of memory while %1").arg(c.activity))) << f.toStdString();
    EXPECT_EQ(Join(Hidden(tree_)), "");
    EXPECT_TRUE(Hashes(tree_) == before) << "the earlier run's files changed";

    // Nothing of the failure stays with the program: the same cut is whole
    // and writes the same files.
    EXPECT_EQ(Join(cut()), "");
    EXPECT_TRUE(Hashes(tree_) == before);
}

INSTANTIATE_TEST_SUITE_P(
    Sites, OneAllocationFails,
    ::testing::Values(FaultCase{"FirstTile", AllocationSite::Tile, 1, false, "reading the image"},
                      FaultCase{"TileOfALaterRow", AllocationSite::Tile, 20, false, "reading the image"},
                      FaultCase{"Reduction", AllocationSite::Reduction, 5, false, "reducing tiles"},
                      FaultCase{"WorkerThread", AllocationSite::Thread, 2, false, "starting a thread"},
                      FaultCase{"DecoderThread", AllocationSite::Thread, 3, false, "starting a thread"},
                      // As a large cut starts: its slices' world files and
                      // markers are written already, under hidden names.
                      FaultCase{"FirstThreadOfALargeCut", AllocationSite::Thread, 1, true, "starting a thread"},
                      FaultCase{"InsideImageMagick", AllocationSite::Magick, 4000, false, "cutting the image"},
                      FaultCase{"SliceBand", AllocationSite::SliceRows, 3, true, "writing a slice"},
                      FaultCase{"SliceBlocksInsideLibjpeg", AllocationSite::SliceBlocks, 40, true,
                                "writing a slice"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zr
