// A large image's slices and their pyramids in one pass: the pyramids are
// the files a run over the written slices makes, and a budget of memory far
// below the decoded image does not stop the pass.
#include "tiling_fixture.h"

#include "imagery/WorldFile.h"
#include "support/IntakeFixtures.h"
#include "tiling/slices/LargeImageCut.h"

#include <QTemporaryDir>
#include <QThread>

namespace zr {
namespace {

using namespace zr::test;

SplitResult RunOverFolder(int32_t t, const SplitRequest& request)
{
    switch (t) {
    case 4096: return Split4096(request);
    case 2048: return Split2048(request);
    default: return Split1024(request);
    }
}

SizeClassFlags FlagsFor(int32_t t)
{
    return {t == 4096, t == 2048, t == 1024};
}

TEST(LargeImagePyramids, CutInThePassAsARunOverTheSlicesCutsThem)
{
    const struct {
        int w, h;
        const char* slices;
        const char* tiles;
    } cases[] = {
        {2500, 1100, "PNG", "JPG"},
        {1100, 2500, "JPG", "PNG"},
    };
    const WorldFile world = *ParseWorldFile(WorldLines(10, 50, 0.0001)).file;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.slices);
        QTemporaryDir dir;
        const QString source = dir.filePath("Area 51.jpg");
        MakePhoto(dir.filePath("square.jpg"), 512);
        ASSERT_TRUE(MagickConvert({dir.filePath("square.jpg"), "-resize", QStringLiteral("%1x%2!").arg(c.w).arg(c.h),
                                   "-quality", "75", source})
                        .ok);
        const int32_t t = SliceSizeFor(c.w, c.h);
        const auto grid = MakeSliceGrid(c.w, c.h, t);
        const SplitRequest request = FolderSpec(dir.filePath("run"), {}, FlagsFor(t), c.tiles);

        const SliceNaming pass{dir.filePath("pass"), "Area 51", c.slices};
        ASSERT_TRUE(QDir().mkdir(pass.folder));
        LargeImageCut cut{source, *grid, pass, world};
        cut.pyramids = request.options;
        QStringList texts;
        cut.progress.status = [&](const QString& text) { texts << text; };
        const auto failures = CutLargeImage(cut);
        ASSERT_TRUE(failures.empty()) << failures.front().text().toStdString();
        // The texts the run over the slices would show.
        EXPECT_EQ(texts, SourceProgressTexts(SliceClass(t), size_t(grid->count())));

        // The run over a folder of the same slices, cut afresh from the files.
        const SliceNaming run{request.base, pass.imageName, c.slices};
        ASSERT_TRUE(QDir().mkdir(run.folder));
        for (int32_t k = 0; k < grid->count(); ++k) {
            ASSERT_TRUE(QFile::copy(pass.slicePath(k), run.slicePath(k)));
            ASSERT_TRUE(QFile::copy(pass.worldPath(k), run.worldPath(k)));
        }
        SplitRequest folderRun = request;
        folderRun.sources = ListSplitSources(run.folder);
        const SplitResult r = RunOverFolder(t, folderRun);
        ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();

        EXPECT_EQ(Names(FilesUnder(pass.folder)), Names(FilesUnder(run.folder)));
        // The run cuts from the slices as written: it sees their loss, the
        // pass does not. Lossless slices give both the same pixels.
        PixelDistance bound, worst;
        const Magick::Image image = ReadImage(source);
        for (int32_t k = 0; QString(c.slices) == "JPG" && k < grid->count(); ++k) {
            const SlicePlacement p = grid->place(k % grid->columns, k / grid->columns);
            Magick::Image part = image;
            part.crop(Magick::Geometry(size_t(t), size_t(t), p.x, p.y));
            part.page(Magick::Geometry(0, 0, 0, 0));
            const PixelDistance d = Distance(ReadImage(pass.slicePath(k)), part);
            bound = {std::max(bound.rms, d.rms), std::max(bound.worst, d.worst)};
        }
        for (int32_t k = 0; k < grid->count(); ++k) {
            const QString name = QStringLiteral("Area 51_%1").arg(k);
            for (const PlannedImage& im : PlanPyramid(SliceClass(t), run.folder, name, request.options)) {
                SCOPED_TRACE(im.path.toStdString());
                const QString mine = QDir(pass.folder).filePath(QDir(run.folder).relativeFilePath(im.path));
                const PixelDistance d = Distance(ReadImage(mine), ReadImage(im.path));
                worst = {std::max(worst.rms, d.rms), std::max(worst.worst, d.worst)};
            }
        }
        // Per tile the loss falls unevenly: its mean may be a little above the slice's.
        EXPECT_LE(worst.rms, bound.rms * 1.25);
        EXPECT_LE(worst.worst, bound.worst);
    }
}

// A run over a folder leaves out a source whose pyramid was cut for the
// same class, base and options from the file as it still is; anything else
// is cut again.
TEST(LargeImagePyramids, ARunLeavesOutOnlyWhatWasCutForItFromTheSameFile)
{
    enum Change { None, Quality, Base, File, Format };
    const struct {
        const char* what;
        Change change;
        bool leftOut;
    } cases[] = {
        {"as it was cut", None, true},
        {"another quality", Quality, false},
        {"another base", Base, false},
        {"the file written again", File, false},
        {"another format", Format, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        MakeBlocks(dir.filePath("a.jpg"), 1024);
        MakeBlocks(dir.filePath("b.jpg"), 1024);
        SplitRequest request = FolderSpec(dir.path(), ListSplitSources(dir.path()), FlagsFor(1024));
        OutputOptions cutWith = request.options;
        if (c.change == Quality)
            cutWith.qualityText = "75";
        if (c.change == Format)
            cutWith.format = "PNG";
        const QString base = c.change == Base ? dir.filePath("elsewhere") : dir.path();
        request.alreadyCut = {CutPyramidOf(dir.filePath("a.jpg"), SizeClass::Class1024, base, cutWith)};
        if (c.change == File) {
            QThread::msleep(20);
            MakeBlocks(dir.filePath("a.jpg"), 1024, "80");
        }
        const SplitResult r = Split1024(request);
        ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
        EXPECT_EQ(QFile::exists(dir.filePath("Tgroup1/Sgroup1/a.JPG")), !c.leftOut);
        EXPECT_TRUE(QFile::exists(dir.filePath("Tgroup1/Sgroup1/b.JPG")));
        // What the run reports is unchanged: its last source and its writer.
        EXPECT_EQ(r.fields.Level1024Name, "b");
        EXPECT_EQ(r.nextWriter, KmlWriterChoice::Make1024);
    }
}

// ImageMagick's memory budget far below the decoded image: its caches go
// to disk, and every slice still shows its part of the image.
TEST(LargeImagePyramids, PassCompletesUnderAMemoryLimitFarBelowTheImage)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("wide.jpg");
    MakeBlocks(dir.filePath("blocks.jpg"), 2048);
    ASSERT_TRUE(MagickConvert({dir.filePath("blocks.jpg"), "-resize", "3000x2100!", "-quality", "95", source}).ok);
    const auto grid = MakeSliceGrid(3000, 2100, 2048); // 48 MiB decoded
    const SliceNaming names{dir.filePath("slices"), "wide", "JPG"};
    ASSERT_TRUE(QDir().mkdir(names.folder));
    LargeImageCut cut{source, *grid, names, *ParseWorldFile(WorldLines(10, 50, 0.0001)).file};
    cut.pyramids = FolderSpec(names.folder, {}, FlagsFor(2048)).options;

    const uint64_t memory = MagickLimit(MagickResource::Memory), map = MagickLimit(MagickResource::Map);
    MagickSetLimit(MagickResource::Memory, 4u << 20);
    MagickSetLimit(MagickResource::Map, 4u << 20);
    const auto failures = CutLargeImage(cut);
    MagickSetLimit(MagickResource::Memory, memory);
    MagickSetLimit(MagickResource::Map, map);
    ASSERT_TRUE(failures.empty()) << failures.front().text().toStdString();

    const Magick::Image image = ReadImage(source);
    for (int32_t k = 0; k < grid->count(); ++k) {
        SCOPED_TRACE(k);
        const SlicePlacement p = grid->place(k % grid->columns, k / grid->columns);
        Magick::Image part = image;
        part.crop(Magick::Geometry(2048, 2048, p.x, p.y));
        part.page(Magick::Geometry(0, 0, 0, 0));
        const Magick::Image slice = ReadImage(names.slicePath(k));
        ASSERT_EQ(slice.columns(), 2048u);
        // Encoded once more at the source's quality.
        const PixelDistance d = Distance(slice, part);
        EXPECT_LE(d.rms, 2.0);
        EXPECT_LE(d.worst, 40);
        ExpectPyramidShowsSource(names.slicePath(k), SizeClass::Class2048, names.folder,
                                 QStringLiteral("wide_%1").arg(k), "JPG", 0.02);
    }
}

} // namespace
} // namespace zr
