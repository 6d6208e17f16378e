// Band stacks as GDAL writes them (any number of bands under min-is-black,
// no colours declared) and extra samples declared in every way, cut by the
// default engine: the finest tiles and the slices show the first three bands
// as colour, with alpha only from a band the file declares alpha, as GIS
// tools show these files. ImageMagick reads a band stack as grey with alpha;
// the reference engine keeps that reading (see tiling_engines_test). A folder
// run slices its images through the same large-image cut.
#include "tiling_fixture.h"

#include "imagery/WorldFile.h"
#include "support/DeepRasters.h"
#include "support/IntakeFixtures.h"
#include "tiling/slices/LargeImageCut.h"
#include "tiling/slices/SliceSteps.h"

#include <QTemporaryDir>

namespace zr {
namespace {

using namespace zr::test;

struct StackCase {
    const char* name;
    const char* type;    // GDAL's sample type: "Byte" or "UInt16"
    int bands;
    QStringList options; // GTiff's creation options
    int alphaBand;       // marked as alpha in GDAL's source, counted from 1; 0 none
    bool grey;           // shown grey from band 1; else red, green, blue from bands 1 to 3
    int alpha;           // the band shown as alpha, counted from 1; 0 opaque
    const char* format;  // of the tiles or slices
};

bool Deep(const StackCase& c)
{
    return QString(c.type) == "UInt16";
}

// Smooth bands, so that JPEG keeps them, each different; a fourth band a
// checker of black and white that would show if it were taken for alpha.
double BandValue(const StackCase& c, int b, int x, int y, int w, int h)
{
    const double top = Deep(c) ? 65535 : 255;
    if (c.alpha && b == c.alpha - 1) {
        const int steps[] = {0, 128, 255};
        return steps[(x / 96 + y / 80) % 3] * (Deep(c) ? 257.0 : 1.0);
    }
    switch (b) {
    case 0: return std::floor(top * x / (w - 1));
    case 1: return std::floor(top * y / (h - 1));
    case 2: return std::floor(top * (w - 1 - x + y) / (w + h - 2));
    default: return (x / 64 + y / 64) % 2 ? top : 0;
    }
}

// The picture as 16-bit red, green, blue and alpha.
std::array<int, 4> Expected(const StackCase& c, int x, int y, int w, int h)
{
    const int widen = Deep(c) ? 1 : 257;
    std::array<int, 4> p;
    for (int k = 0; k < 3; ++k)
        p[size_t(k)] = int(BandValue(c, c.grey ? 0 : k, x, y, w, h)) * widen;
    p[3] = c.alpha ? int(BandValue(c, c.alpha - 1, x, y, w, h)) * widen : 65535;
    return p;
}

// The case's file, or with twin its first bands stored as the colours they
// are (RGB, or grey): what the stack must look like. A world file beside.
QString WriteStack(const QString& path, const StackCase& c, int w, int h, bool twin = false)
{
    RasterLayout layout = GeoTiffLayout(c.type, c.bands, w, h, c.options, c.alphaBand);
    if (twin) {
        EXPECT_EQ(c.alpha, 0) << "twins are opaque";
        layout.bands = c.grey ? 1 : 3;
        layout.options = QStringList{c.grey ? "PHOTOMETRIC=MINISBLACK" : "PHOTOMETRIC=RGB"};
        layout.alphaBand = 0;
    }
    EXPECT_TRUE(WriteRaster(path, layout, [&](int b, int x, int y) { return BandValue(c, b, x, y, w, h); }));
    WriteWorld(QString(path).replace(".tif", ".tfw"), WorldLines(10, 50));
    return path;
}

bool Lossy(const StackCase& c)
{
    return QString(c.format).compare("JPG", Qt::CaseInsensitive) == 0;
}

// An image cut from the stack at full size, its pixel 0,0 the stack's pixel
// x0,y0 (only what lies inside the stack is compared). Lossless formats hold
// the picture exactly; a JPEG is within its loss, and is the same file as
// the one cut from the twin (the same 8-bit scaling of 16-bit samples).
void ExpectPicture(const QString& path, const QString& twinPath, const StackCase& c, int x0, int y0, int w, int h)
{
    SCOPED_TRACE(path.toStdString());
    Magick::Image image = ReadImage(path);
    ASSERT_GT(image.columns(), 0u);
    EXPECT_EQ(image.matte(), c.alpha != 0);
    const int cw = std::min(int(image.columns()), w - x0), ch = std::min(int(image.rows()), h - y0);
    const Magick::PixelPacket* p = image.getConstPixels(0, 0, size_t(cw), size_t(ch));
    if (Lossy(c)) {
        EXPECT_EQ(FileBytes(path), FileBytes(twinPath));
        std::vector<uint16_t> want(size_t(cw) * size_t(ch) * 3);
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < cw; ++x) {
                const std::array<int, 4> e = Expected(c, x0 + x, y0 + y, w, h);
                std::copy_n(e.begin(), 3, &want[(size_t(y) * size_t(cw) + size_t(x)) * 3]);
            }
        }
        Magick::Image part = image;
        part.crop(Magick::Geometry(size_t(cw), size_t(ch), 0, 0));
        part.page(Magick::Geometry(0, 0, 0, 0));
        const PixelDistance d = Distance(part, Magick::Image(size_t(cw), size_t(ch), "RGB", Magick::ShortPixel, want.data()));
        EXPECT_LE(d.rms, 1.0);
        EXPECT_LE(d.worst, 8);
        return;
    }
    size_t differing = 0;
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x, ++p) {
            const std::array<int, 4> e = Expected(c, x0 + x, y0 + y, w, h);
            const int alpha = c.alpha ? 65535 - p->opacity : 65535;
            const bool same = alpha == e[3] && (e[3] == 0 || (p->red == e[0] && p->green == e[1] && p->blue == e[2]));
            if (!same && differing++ == 0)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << p->red << " " << p->green << " " << p->blue
                              << " " << alpha << ", the bands hold " << e[0] << " " << e[1] << " " << e[2] << " "
                              << e[3];
        }
    }
    EXPECT_EQ(differing, 0u);
}

const QStringList kTiled = {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=128"};

TEST(BandStacks, TheSplittersFinestTilesShowTheFirstThreeBands)
{
    const StackCase cases[] = {
        {"3 bands, 16-bit", "UInt16", 3, {}, 0, false, 0, "PNG"},
        {"3 bands, 8-bit, tiled", "Byte", 3, kTiled + QStringList{"PHOTOMETRIC=MINISBLACK"}, 0, false, 0, "JPG"},
        {"4 bands, 16-bit, separate planes", "UInt16", 4, {"INTERLEAVE=BAND"}, 0, false, 0, "JPG"},
        {"4 bands, 8-bit, 4th alpha", "Byte", 4, {"PHOTOMETRIC=MINISBLACK"}, 4, false, 4, "PNG"},
        {"4 bands, 16-bit, 4th alpha, tiled", "UInt16", 4, kTiled, 4, false, 4, "PNG"},
        // GDAL's ALPHA option marks the first extra sample, the second band.
        {"4 bands, 16-bit, ALPHA=YES", "UInt16", 4, {"ALPHA=YES"}, 0, true, 2, "PNG"},
        {"2 bands, 8-bit", "Byte", 2, {"PHOTOMETRIC=MINISBLACK"}, 0, true, 0, "PNG"},
        {"RGB, an unspecified 4th sample", "Byte", 4, {"PHOTOMETRIC=RGB"}, 0, false, 0, "PNG"},
        // Multispectral images as GDAL writes them by default: min-is-black,
        // no band declared anything but the one marked alpha.
        {"5 bands, 8-bit", "Byte", 5, {}, 0, false, 0, "PNG"},
        {"5 bands, 8-bit, tiled", "Byte", 5, kTiled, 0, false, 0, "JPG"},
        {"6 bands, 16-bit, tiled", "UInt16", 6, kTiled, 0, false, 0, "PNG"},
        {"5 bands, 8-bit, tiled, 5th alpha", "Byte", 5, kTiled, 5, false, 5, "PNG"},
        {"6 bands, 16-bit, 4th alpha", "UInt16", 6, {}, 4, false, 4, "PNG"},
    };
    constexpr int kEdge = 1024;
    for (const StackCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QString bases[2];
        for (bool twin : {false, true}) {
            if (twin && !Lossy(c))
                continue;
            const QString folder = dir.filePath(twin ? "twin" : "stack");
            bases[twin] = dir.filePath(twin ? "twin tiles" : "tiles");
            ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(bases[twin]));
            const QString source = WriteStack(folder + "/Scene.tif", c, kEdge, kEdge, twin);
            const SplitResult r =
                Split1024(FolderSpec(bases[twin], {SplitSource{source, "Scene", "tif"}}, {false, false, true}, c.format));
            ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
        }
        int tiles = 0;
        for (const ExpectedImage& im : ExpectedPyramid(SizeClass::Class1024, "Scene", c.format)) {
            if (im.edge != 256)
                continue;
            ++tiles;
            ExpectPicture(QDir(bases[0]).filePath(im.path), QDir(bases[1]).filePath(im.path), c, im.x, im.y, kEdge, kEdge);
        }
        EXPECT_EQ(tiles, 16);
    }
}

TEST(BandStacks, LargeImageSlicesShowTheFirstThreeBands)
{
    const StackCase cases[] = {
        {"3 bands, 16-bit", "UInt16", 3, {}, 0, false, 0, "JPG"},
        {"4 bands, 8-bit, tiled", "Byte", 4, kTiled + QStringList{"PHOTOMETRIC=MINISBLACK"}, 0, false, 0, "JPG"},
        {"4 bands, 16-bit, 4th alpha, separate planes", "UInt16", 4, {"INTERLEAVE=BAND"}, 4, false, 4, "PNG"},
        {"5 bands, 8-bit", "Byte", 5, {}, 0, false, 0, "JPG"},
        {"6 bands, 16-bit, tiled", "UInt16", 6, kTiled, 0, false, 0, "PNG"},
        {"5 bands, 8-bit, tiled, 5th alpha", "Byte", 5, kTiled, 5, false, 5, "PNG"},
        {"6 bands, 16-bit, 6th alpha, separate planes", "UInt16", 6, {"INTERLEAVE=BAND"}, 6, false, 6, "PNG"},
    };
    constexpr int kWidth = 1500, kHeight = 1100;
    const WorldFile world = *ParseWorldFile(WorldLines(10, 50)).file;
    const auto grid = MakeSliceGrid(kWidth, kHeight, SliceSizeFor(kWidth, kHeight));
    ASSERT_TRUE(grid);
    for (const StackCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        SliceNaming names[2];
        for (bool twin : {false, true}) {
            if (twin && !Lossy(c))
                continue;
            const QString source = WriteStack(dir.filePath(twin ? "twin.tif" : "scene.tif"), c, kWidth, kHeight, twin);
            names[twin] = {dir.filePath(twin ? "twin slices" : "slices"), "scene", c.format};
            ASSERT_TRUE(QDir().mkdir(names[twin].folder));
            LargeImageCut cut;
            cut.image = source;
            cut.grid = *grid;
            cut.names = names[twin];
            cut.world = world;
            const auto failures = CutLargeImage(cut);
            ASSERT_TRUE(failures.empty()) << failures.front().text().toStdString();
        }
        for (int32_t row = 0; row < grid->rows; ++row) {
            for (int32_t column = 0; column < grid->columns; ++column) {
                const SlicePlacement p = grid->place(column, row);
                EXPECT_TRUE(QFile::exists(names[0].worldPath(p.number)));
                ExpectPicture(names[0].slicePath(p.number), names[1].slicePath(p.number), c, int(p.x), int(p.y),
                              kWidth, kHeight);
            }
        }
    }
}

} // namespace
} // namespace zr
