// Slices cut with ImageMagick and made full size: every pixel of every slice
// is the source pixel at its place (or black beyond the image), and each
// world file places the slice where its pixels came from.
#include "tiling_fixture.h"

#include "imagery/WorldFile.h"
#include "platform/NumberText.h"
#include "support/IntakeFixtures.h"
#include "tiling/slices/LargeImageCut.h"
#include "tiling/slices/SliceSteps.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

QString writePattern(const QString& path, int w, int h)
{
    EXPECT_TRUE(PatternImage(w, h).save(path));
    return path;
}

// The chunk types of a PNG file, in order.
QStringList pngChunks(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    QStringList types;
    for (qsizetype i = 8; i + 8 <= b.size();) {
        const auto* p = reinterpret_cast<const uchar*>(b.constData() + i);
        const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        types << QString::fromLatin1(b.mid(i + 4, 4));
        i += 12 + qsizetype(length);
    }
    return types;
}

TEST(LargeImageSlices, FullSizeSlicesHoldTheSourcePixels)
{
    QImageReader::setAllocationLimit(0);
    const struct {
        int w, h;
    } cases[] = {{2500, 1100}, {1000, 5000}, {1300, 900}};
    const WorldFile world = *ParseWorldFile(WorldLines(10, 50, 0.0001)).file;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        QTemporaryDir dir;
        const QString source = writePattern(dir.filePath("100% area.png"), c.w, c.h);
        const int32_t t = SliceSizeFor(c.w, c.h);
        const SliceNaming names{dir.filePath("slices"), "100% area", "PNG"};
        ASSERT_TRUE(QDir().mkdir(names.folder));
        const auto grid = MakeSliceGrid(c.w, c.h, t);
        // The one cut both slicers share, whichever way it is done.
        const std::vector<StepFailure> failures = CutLargeImage({source, *grid, names, world});
        ASSERT_TRUE(failures.empty()) << failures.front().text().toStdString();
        EXPECT_EQ(QDir(names.folder).entryList({"*.PNG"}, QDir::Files).size(), grid->count());

        for (int32_t row = 0; row < grid->rows; ++row) {
            for (int32_t column = 0; column < grid->columns; ++column) {
                const SlicePlacement p = grid->place(column, row);
                SCOPED_TRACE(p.number);
                const QImage slice = QImage(names.slicePath(p.number)).convertToFormat(QImage::Format_RGB32);
                ASSERT_EQ(slice.size(), QSize(t, t));
                // Every slice starts at 0,0: no page offset travels with it.
                const QStringList chunks = pngChunks(names.slicePath(p.number));
                EXPECT_FALSE(chunks.contains("oFFs") || chunks.contains("caNv")) << chunks.join(" ").toStdString();
                for (int y = 0; y < t; ++y) {
                    const auto* line = reinterpret_cast<const QRgb*>(slice.constScanLine(y));
                    for (int x = 0; x < t; ++x) {
                        const int64_t ix = p.x + x, iy = p.y + y;
                        const QRgb want = ix < c.w && iy < c.h ? PatternPixel(int(ix), int(iy)) : qRgb(0, 0, 0);
                        if ((line[x] & 0xffffff) != (want & 0xffffff))
                            FAIL() << "slice pixel " << x << "," << y << " is not image pixel " << ix << "," << iy;
                    }
                }
                const WorldFileRead placed = ReadWorldFile(names.worldPath(p.number));
                ASSERT_TRUE(placed.file) << placed.error.toStdString();
                EXPECT_NEAR(placed.file->C(), 10 + p.x * 0.0001, 1e-9);
                EXPECT_NEAR(placed.file->F(), 50 - p.y * 0.0001, 1e-9);
                EXPECT_EQ(placed.file->text[0], "0.0001");
            }
        }
    }
}

TEST(LargeImageSlices, AFailedCropNamesItsCause)
{
    QTemporaryDir dir;
    QFile broken(dir.filePath("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("\x89PNG\r\n\x1a\n not really");
    broken.close();
    const SliceNaming names{dir.path(), "broken", "PNG"};
    const auto failure = CutSlices(broken.fileName(), 1024, names);
    ASSERT_TRUE(failure);
    // Named by the image, not by the crop's own output pattern.
    EXPECT_EQ(failure->target, broken.fileName());
    EXPECT_FALSE(failure->reason.isEmpty());
}

TEST(LargeImageSlices, MissingSlicesAndUnknownFormatsAreFailures)
{
    QTemporaryDir dir;
    const WorldFile world = *ParseWorldFile(WorldLines(10, 50, 0.0001)).file;
    const auto grid = MakeSliceGrid(2500, 1100, 1024);
    Publication run;
    const auto missing = RebuildAndPlaceSlices(*grid, {dir.path(), "none", "JPG"}, world, run);
    ASSERT_EQ(missing.size(), size_t(grid->count()));
    EXPECT_EQ(missing.front().target, dir.filePath("none_0.JPG"));
    const auto unknown = RebuildAndPlaceSlices(*grid, {dir.path(), "none", "BMPX"}, world, run);
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_TRUE(unknown.front().reason.contains("BMPX"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// A cut that cannot place its slices or cannot read its image leaves the
// folder as it was: no slice without a world file, no world file without
// its slice.
TEST(LargeImageSlices, ACutThatFailsWritesNothing)
{
    const WorldFile world = *ParseWorldFile(WorldLines(10, 50, 0.0001)).file;
    const struct {
        const char* what;
        QByteArray bytes; // of the source; empty for a good image
        const char* extension;
        const char* reasonHolds;
    } cases[] = {
        {"an image that cannot be read", "\x89PNG\r\n\x1a\n not really", "png", ""},
        {"a format ImageMagick writes but no world file places", {}, "jpeg", "jpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString source = dir.filePath("src.png");
        if (c.bytes.isEmpty()) {
            writePattern(source, 1300, 1100);
        } else {
            QFile f(source);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        const SliceNaming names{dir.filePath("slices"), "src", c.extension};
        ASSERT_TRUE(QDir().mkdir(names.folder));
        const auto failures = CutLargeImage({source, *MakeSliceGrid(1300, 1100, 1024), names, world});
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_TRUE(failures.front().reason.contains(c.reasonHolds)) << failures.front().reason.toStdString();
        EXPECT_TRUE(QDir(names.folder).entryList(QDir::Files).isEmpty());
    }
}


// libtiff's warning handler is the process's, ImageMagick's once it has read
// a TIFF: the slices' writer sets handlers for its own files only, so
// ImageMagick still reports what libtiff warns of in a GeoTIFF afterwards.
TEST(LargeImageSlices, TiffSlicesLeaveImageMagicksTiffWarningsAsTheyWere)
{
    QTemporaryDir dir;
    const QString geo = MakeGeoTiff(dir.filePath("geo.tif"), 16, 8, 10, 50, 0.0001);
    const auto warning = [&] {
        const MagickResult r = MagickConvert({geo, "null:"});
        EXPECT_TRUE(r.ok);
        return r.reason;
    };
    const QString before = warning();
    ASSERT_TRUE(before.contains("Unknown field with tag")) << before.toStdString();

    // An 8-bit colour source: libtiff writes its slices.
    const QString source = dir.filePath("area.jpg");
    ASSERT_TRUE(MagickConvert({writePattern(dir.filePath("area.png"), 1300, 1100), "-quality", "92", source}).ok);
    LargeImageCut cut;
    cut.image = source;
    cut.grid = *MakeSliceGrid(1300, 1100, 1024);
    cut.names = {dir.filePath("slices"), "area", "TIF"};
    cut.world = *ParseWorldFile(WorldLines(10, 50, 0.0001)).file;
    ASSERT_TRUE(QDir().mkdir(cut.names.folder));
    const auto failures = CutLargeImage(cut);
    ASSERT_TRUE(failures.empty()) << failures.front().text().toStdString();
    ASSERT_EQ(ReadImage(cut.names.slicePath(0)).magick(), "TIFF");

    EXPECT_EQ(warning().toStdString(), before.toStdString());
}

} // namespace
} // namespace zr

namespace zr {
namespace {

using namespace zr::test;

// The banded engine against the convert steps: the same files, PNG slices
// with the same pixels, JPEG slices the same bytes where the steps cut once
// and within the loss of their second encoding where they rebuild an edge.
TEST(LargeImageSlices, BothEnginesWriteTheSameSlices)
{
    const struct {
        int w, h;
        const char* source; // its extension
        const char* slices;
        QStringList tiff = {}; // a TIFF source: ImageMagick's options for it
    } cases[] = {
        {2500, 1100, "png", "PNG"}, // pulled-back last column and row
        {1300, 900, "png", "png"},  // one slice padded with black
        {2500, 1100, "jpg", "JPG"},
        {2500, 1100, "jpg", "TIF"},
        // Read in bands whose edges fall inside the slices: rows of tiles
        // 96 high, strips of 7 rows in separate planes, a palette.
        {2500, 1100, "tif", "PNG", {"-define", "tiff:tile-geometry=128x96", "-compress", "Zip"}},
        {2500, 1100, "tif", "JPG", {"-interlace", "Plane", "-define", "tiff:rows-per-strip=7", "-depth", "16"}},
        {1300, 900, "tif", "PNG", {"-colors", "200", "-type", "Palette", "-compress", "LZW"}},
    };
    const WorldFile world = *ParseWorldFile(WorldLines(10, 50, 0.0001)).file;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.source << " to " << c.slices);
        QTemporaryDir dir;
        QString source = writePattern(dir.filePath("area.png"), c.w, c.h);
        if (QString(c.source) == "jpg") {
            const QString jpeg = dir.filePath("area.jpg");
            ASSERT_TRUE(MagickConvert({source, "-quality", "92", jpeg}).ok);
            source = jpeg;
        }
        if (QString(c.source) == "tif") {
            const QString tiff = dir.filePath("area.tif");
            ASSERT_TRUE(MagickConvert(QStringList{source} + c.tiff + QStringList{tiff}).ok);
            source = tiff;
        }
        const auto grid = MakeSliceGrid(c.w, c.h, SliceSizeFor(c.w, c.h));
        SliceNaming names[2];
        for (CutEngine engine : {CutEngine::InMemory, CutEngine::ArgumentLists}) {
            SliceNaming& n = names[engine == CutEngine::InMemory ? 0 : 1];
            n = {dir.filePath(engine == CutEngine::InMemory ? "banded" : "steps"), "area", c.slices};
            ASSERT_TRUE(QDir().mkdir(n.folder));
            LargeImageCut cut{source, *grid, n, world};
            cut.engine = engine;
            const auto failures = CutLargeImage(cut);
            ASSERT_TRUE(failures.empty()) << failures.front().text().toStdString();
        }
        EXPECT_EQ(QDir(names[0].folder).entryList(QDir::Files), QDir(names[1].folder).entryList(QDir::Files));
        for (int32_t row = 0; row < grid->rows; ++row) {
            for (int32_t column = 0; column < grid->columns; ++column) {
                const SlicePlacement p = grid->place(column, row);
                SCOPED_TRACE(p.number);
                const QString a = names[0].slicePath(p.number), b = names[1].slicePath(p.number);
                EXPECT_EQ(FileBytes(names[0].worldPath(p.number)), FileBytes(names[1].worldPath(p.number)));
                const Magick::Image banded = ReadImage(a), steps = ReadImage(b);
                EXPECT_EQ(banded.magick(), steps.magick());
                EXPECT_EQ(banded.quality(), steps.quality());
                if (QString(c.slices) != "JPG") {
                    EXPECT_EQ(Distance(banded, steps).worst, 0);
                } else if (p.rebuild == EdgeRebuild::None) {
                    EXPECT_EQ(FileBytes(a), FileBytes(b));
                } else {
                    const PixelDistance d = Distance(banded, steps);
                    // The steps encode a rebuilt edge twice (a corner three times).
                    EXPECT_LE(d.rms, 1.0);
                    EXPECT_LE(d.worst, 12);
                }
            }
        }
    }
}

} // namespace
} // namespace zr
