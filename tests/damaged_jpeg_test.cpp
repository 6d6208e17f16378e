// One rule for damaged JPEGs: a baseline, a progressive and a grey JPEG with
// the same stray bytes before their end marker are refused alike, whichever
// reader takes them (libjpeg row by row, ImageMagick's stream, or the convert
// steps), and an earlier run's files of them stay as they were.
#include "tiling_fixture.h"

#include "imagery/WorldFile.h"
#include "support/FileHashes.h"
#include "support/IntakeFixtures.h"
#include "tiling/slices/LargeImageCut.h"
#include "tiling/slices/SliceGrid.h"

#include <QTemporaryDir>

namespace zr {
namespace {

using namespace zr::test;

const struct JpegKind {
    const char* name;
    QStringList options; // how ImageMagick writes it
} kKinds[] = {
    {"baseline", {}},
    {"progressive", {"-interlace", "plane"}},
    // Not the row reader's: ImageMagick's stream reads it.
    {"grey", {"-colorspace", "gray"}},
};

void MakeJpeg(const QString& path, int width, int height, const JpegKind& kind)
{
    const MagickResult r = MagickConvert(QStringList{"-seed", "5", "-size", QStringLiteral("%1x%2").arg(width).arg(height),
                                                     "plasma:", "-quality", "90"}
                                         + kind.options + QStringList{MagickEscapeName(path)});
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
}

// The refusal of the source, as the cut reports it: damaged data, in
// libjpeg's words.
void ExpectStrayBytesNamed(const StepFailure& f)
{
    EXPECT_EQ(f.severity, 325) << f.text().toStdString();
    EXPECT_TRUE(f.reason.contains("extraneous bytes before marker 0xd9")) << f.reason.toStdString();
}

class DamagedJpeg : public ::testing::TestWithParam<CutEngine> {};

// An exact-class cut of a folder of two: the damaged one's two steps fail,
// nothing of it is written over the earlier run's pyramid, and the other is
// cut.
TEST_P(DamagedJpeg, IsRefusedAlikeByAClassCut)
{
    for (const JpegKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString tiles = dir.path();
        MakePhoto(tiles + "/A.jpg", 1024);
        MakeJpeg(tiles + "/B.jpg", 1024, 1024, kind);
        const SplitRequest request =
            FolderSpec(tiles, ListSplitSources(tiles), {false, false, true}, "JPG", GetParam());
        const SplitResult first = Split1024(request);
        ASSERT_TRUE(first.ok()) << first.firstFailure()->text().toStdString();
        QMap<QString, QByteArray> before = FileHashes(tiles);
        before.remove(tiles + "/B.jpg");

        StrayBytesBeforeEnd(tiles + "/B.jpg");
        const SplitResult r = Split1024(request);
        ASSERT_EQ(r.failureCount(), 2);
        EXPECT_EQ(r.failures[0].step.toStdString(), "CropStep");
        EXPECT_EQ(r.failures[1].step.toStdString(), "OverviewStep");
        for (const StepFailure& f : r.failures) {
            EXPECT_EQ(f.source, tiles + "/B.jpg");
            ExpectStrayBytesNamed(f);
        }
        ExpectKept(before, tiles);
    }
}

// A large-image cut: the crop fails, and the earlier run's slices and world
// files stay as they were.
TEST_P(DamagedJpeg, IsRefusedAlikeByALargeImageCut)
{
    const WorldFile world = *ParseWorldFile(WorldLines(10, 50, 0.0001)).file;
    for (const JpegKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString source = dir.filePath("area.jpg");
        MakeJpeg(source, 1300, 1100, kind);
        LargeImageCut cut;
        cut.image = source;
        cut.grid = *MakeSliceGrid(1300, 1100, 1024);
        cut.names = {dir.filePath("slices"), "area", "JPG"};
        cut.world = world;
        cut.engine = GetParam();
        ASSERT_TRUE(QDir().mkdir(cut.names.folder));
        const std::vector<StepFailure> first = CutLargeImage(cut);
        ASSERT_TRUE(first.empty()) << first.front().text().toStdString();
        const QMap<QString, QByteArray> before = FileHashes(cut.names.folder);
        ASSERT_EQ(before.size(), 2 * cut.grid.count()); // the slices and their world files

        StrayBytesBeforeEnd(source);
        const std::vector<StepFailure> failures = CutLargeImage(cut);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].step.toStdString(), "crop");
        ExpectStrayBytesNamed(failures[0]);
        ExpectKept(before, cut.names.folder);
        EXPECT_EQ(FileHashes(cut.names.folder).size(), before.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, DamagedJpeg, ::testing::Values(CutEngine::InMemory, CutEngine::ArgumentLists),
                         [](const auto& info) { return EngineName(info.param).toStdString(); });

} // namespace
} // namespace zr
