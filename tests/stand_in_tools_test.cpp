// The decoder and converter stand-ins, run as the program runs them.
#include "imagery/MrSidProbe.h"
#include "imagery/WorldFile.h"
#include "platform/TextFile.h"
#include "support/DeepRasters.h"
#include "support/IntakeFixtures.h"
#include "support/StandInTools.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace zr {
namespace {

using namespace zr::test;

// A 1000 x 700 image of 16-pixel blocks; 1000 is not a multiple of 16, so the last block column is
// only 8 pixels wide.
constexpr int kW = 1000, kH = 700, kBlock = 16;
// Georeferencing of the test image: top-left corner at west 10, north 50, with pixels 0.001 units
// on a side; the expected window origins are derived from these.
constexpr double kWest = 10, kNorth = 50, kPixel = 0.001;

// Colour of the block holding pixel x,y, so every pixel of a block shares it; for example x=40,
// y=20 is block 2,1 and gives red 94, green 73, blue 107.
QRgb blockColor(int x, int y)
{
    const int bx = x / kBlock, by = y / kBlock;
    return qRgb((bx * 37 + 20) & 255, (by * 53 + 20) & 255, ((bx + by) * 29 + 20) & 255);
}

// Channel-by-channel match within the tolerance, ignoring alpha; the default 12 absorbs JPEG loss
// in decoded windows.
bool near(QRgb a, QRgb b, int tolerance = 12)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Draws the block pattern as a PNG, turns it into scan.jp2 with the georeferencing above, and runs
// the built decoder with the temporary directory as working directory, so the relative names in
// the arguments resolve there.
class DecoderTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QImage pattern(kW, kH, QImage::Format_RGB32);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                pattern.setPixel(x, y, blockColor(x, y));
        ASSERT_TRUE(pattern.save(dir.filePath("pattern.png")));
        image = MakeJpeg2000(dir.filePath("scan.jp2"), dir.filePath("pattern.png"), kWest, kNorth, kPixel);
    }

    ToolRun decode(const QStringList& args) { return RunTool(BuiltToolPath("mrsidgeodecode_win"), args, dir.path()); }

    QTemporaryDir dir;
    QString image;
};

// Each window must come out exactly w by h, with the image's pixels where it overlaps the image
// and black beyond. It must also have a world file moved to the window's corner and a log that
// states the whole image's size whatever the window.
TEST_F(DecoderTool, WritesTheWindowPaddedWithItsWorldFileAndLog)
{
    const struct {
        const char* name;
        int x, y, w, h;
    } cases[] = {
        {"probe", 0, 0, 1, 1},
        {"inside", 96, 208, 256, 128},
        {"past the right and bottom edge", 900, 600, 256, 256},
        {"larger than the image", 0, 0, 1200, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = QStringLiteral("win %1.jpg").arg(c.name);
        // The output name is built from the case name and so contains spaces, which must reach the
        // tool as part of one argument.
        const ToolRun r = decode({"-i", "scan.jp2", "-o", out, "-wf", "-ulxy", QString::number(c.x),
                                  QString::number(c.y), "-wh", QString::number(c.w), QString::number(c.h), "-log",
                                  "info.txt"});
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();

        const auto log = ReadTextLines(dir.filePath("info.txt"));
        ASSERT_TRUE(log);
        EXPECT_TRUE(log->contains("Width: 1000")) << log->join("|").toStdString();
        EXPECT_TRUE(log->contains("Height: 700")) << log->join("|").toStdString();
        // The same log must also satisfy the program's own log parser, which must report the full
        // 1000 x 700 size even for the 1 x 1 probe.
        const auto probed = ParseMrSidLog(*log);
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->width, kW);
        EXPECT_EQ(probed->height, kH);

        const QImage slice(dir.filePath(out));
        ASSERT_EQ(slice.width(), c.w);
        ASSERT_EQ(slice.height(), c.h);
        int checked = 0;
        // Samples at the centre of each 16-pixel cell of the window; ix and iy place that point in
        // the image.
        for (int y = kBlock / 2; y < c.h; y += kBlock) {
            for (int x = kBlock / 2; x < c.w; x += kBlock) {
                const int ix = c.x + x, iy = c.y + y;
                // Points near a block border, or within 8 pixels past the image edge, are skipped,
                // so JPEG blur cannot move the colour. For the window at 900,600 the samples land
                // 12 pixels into a block across and 0 down, so only the black padding from x 1008
                // or y 708 on is checked.
                const bool inside = ix < kW && iy < kH;
                // Only points well inside a block or well beyond the image.
                const bool clear = inside ? (ix % kBlock >= 4 && ix % kBlock < 12 && iy % kBlock >= 4 && iy % kBlock < 12)
                                          : (ix >= kW + 8 || iy >= kH + 8);
                if (!clear)
                    continue;
                ++checked;
                const QRgb want = inside ? blockColor(ix, iy) : qRgb(0, 0, 0);
                ASSERT_TRUE(near(slice.pixel(x, y), want)) << "at " << ix << "," << iy;
            }
        }
        // The 1 x 1 probe holds no sample point, since the first one is at 8, so only larger
        // windows must have checked one.
        if (c.w > 1)
            EXPECT_GT(checked, 0);

        const WorldFileRead world = ReadWorldFile(dir.filePath(QStringLiteral("win %1.jgw").arg(c.name)));
        ASSERT_TRUE(world.file) << world.error.toStdString();
        EXPECT_DOUBLE_EQ(world.file->A(), kPixel);
        EXPECT_DOUBLE_EQ(world.file->E(), -kPixel);
        // The origin moves by the window offset times the pixel size: the window at 96,208 gives
        // 10.096 and 49.792.
        EXPECT_NEAR(world.file->C(), kWest + c.x * kPixel, 1e-12);
        EXPECT_NEAR(world.file->F(), kNorth - c.y * kPixel, 1e-12);
    }
}

// Every refusal must exit non-zero with a message containing the expected phrase. It must leave no
// output image, world file, log or hidden .zr- file, even when the arguments ask for a log.
TEST_F(DecoderTool, RefusesWhatItCannotRead)
{
    // One file the tool must recognise and refuse by its kind, and another of filler bytes that it
    // cannot parse at all.
    QFile sid(dir.filePath("map.sid"));
    ASSERT_TRUE(sid.open(QIODevice::WriteOnly));
    sid.write(QByteArray("msid") + QByteArray(200, '\1'));
    sid.close();
    QFile garbage(dir.filePath("garbage.jp2"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(300, '\7'));
    garbage.close();

    const struct {
        const char* name;
        QStringList args;
        const char* says;
    } cases[] = {
        {"a MrSID image", {"-i", "map.sid", "-o", "out.jpg", "-wf", "-ulxy", "0", "0", "-wh", "1", "1", "-log", "info.txt"},
         "MrSID"},
        {"unreadable bytes", {"-i", "garbage.jp2", "-o", "out.jpg", "-ulxy", "0", "0", "-wh", "8", "8", "-log", "info.txt"},
         "cannot read"},
        {"a missing image", {"-i", "none.jp2", "-o", "out.jpg", "-ulxy", "0", "0", "-wh", "8", "8"}, "cannot read"},
        {"no window size", {"-i", "scan.jp2", "-o", "out.jpg", "-ulxy", "0", "0"}, "usage"},
        {"an empty window", {"-i", "scan.jp2", "-o", "out.jpg", "-ulxy", "0", "0", "-wh", "0", "5"}, "window"},
        {"a window that is no number", {"-i", "scan.jp2", "-o", "out.jpg", "-ulxy", "a", "0", "-wh", "5", "5"},
         "whole numbers"},
        {"an unknown option", {"-i", "scan.jp2", "-o", "out.jpg", "-ulxy", "0", "0", "-wh", "5", "5", "-x"},
         "unknown option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = decode(c.args);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.errors.contains(c.says)) << r.errors.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("out.jpg")));
        EXPECT_FALSE(QFile::exists(dir.filePath("out.jgw")));
        EXPECT_FALSE(QFile::exists(dir.filePath("info.txt")));
        // Nothing half-written is left behind either.
        EXPECT_EQ(QDir(dir.path()).entryList({".zr-*"}, QDir::Files | QDir::Hidden), QStringList());
    }
}

// Runs gdalinfo -json and returns its top-level object. If the run does not finish within 60
// seconds or prints no JSON, the object is empty, so the callers' checks fail instead of crashing.
QJsonObject gdalInfo(const QString& file)
{
    QProcess p;
    p.start("gdalinfo", {"-json", file});
    EXPECT_TRUE(p.waitForFinished(60000));
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Writes a 300 x 200 GeoTIFF and has gdal_translate turn it into the converter's input format,
// once expanded to three bands and once as a one-band palette. The converter must then give back a
// GeoTIFF with the same size, band count and geotransform.
TEST(ErdasConverterTool, MakesAGeoTiffOfTheErdasImage)
{
    QTemporaryDir dir;
    // A palette image: converted as it is, and expanded to three bands.
    const QString geo = MakeGeoTiff(dir.filePath("geo.tif"), 300, 200, 10, 50, 0.001);
    const struct {
        const char* name;
        QStringList make;
        int bands;
    } cases[] = {{"rgb", {"-expand", "rgb"}, 3}, {"palette", {}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun made =
            RunTool("gdal_translate", QStringList{"-q", "-of", "HFA"} + c.make + QStringList{geo, "my scene.img"}, dir.path());
        ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();

        // -rgb 1 2 3 is passed for the one-band image as well, and the result must still have one
        // band.
        const ToolRun r = RunTool(BuiltToolPath("img2tif"),
                                  {"-rgb", "1", "2", "3", "-i", "my scene.img", "-o", "my scene.tif"}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        const QJsonObject info = gdalInfo(dir.filePath("my scene.tif"));
        EXPECT_EQ(info.value("driverShortName").toString(), "GTiff");
        EXPECT_EQ(info.value("size").toArray(), (QJsonArray{300, 200}));
        EXPECT_EQ(info.value("bands").toArray().size(), c.bands);
        const QJsonArray gt = info.value("geoTransform").toArray();
        ASSERT_EQ(gt.size(), 6);
        // In the geoTransform, entries 0 and 3 are the west and north of the corner, and 1 and 5
        // are the pixel width and the negative pixel height.
        EXPECT_NEAR(gt[0].toDouble(), 10, 1e-9);
        EXPECT_NEAR(gt[1].toDouble(), 0.001, 1e-12);
        EXPECT_NEAR(gt[3].toDouble(), 50, 1e-9);
        EXPECT_NEAR(gt[5].toDouble(), -0.001, 1e-12);
    }
}

// The target already holds unrelated content. A bad input and a missing input must both fail with
// a message and leave that file byte for byte, with no hidden .zr- file beside it.
TEST(ErdasConverterTool, AFailedConversionLeavesTheOldGeoTiff)
{
    QTemporaryDir dir;
    QFile notErdas(dir.filePath("scene.img"));
    ASSERT_TRUE(notErdas.open(QIODevice::WriteOnly));
    notErdas.write("no image here");
    notErdas.close();
    QFile old(dir.filePath("scene.tif"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the user's own file");
    old.close();

    for (const QString& input : {QString("scene.img"), QString("missing.img")}) {
        SCOPED_TRACE(input.toStdString());
        const ToolRun r = RunTool(BuiltToolPath("img2tif"), {"-i", input, "-o", "scene.tif"}, dir.path());
        EXPECT_NE(r.exitCode, 0);
        EXPECT_FALSE(r.errors.isEmpty());
        QFile kept(dir.filePath("scene.tif"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "the user's own file");
        EXPECT_EQ(QDir(dir.path()).entryList({".zr-*"}, QDir::Files | QDir::Hidden), QStringList());
    }
}

// Deep samples: one value per 16-pixel block and band, spread over the whole
// range of the stated bit depth, so a tool that clips to 8 bits shows white.
constexpr int kDeepBlock = 16;

// The sample for a band at pixel x,y depends only on its 16-pixel block and the band. It is
// reduced modulo 2 to the power bits, so it always fits the stated depth.
uint64_t deepSample(int band, int x, int y, int bits)
{
    const uint64_t step = uint64_t(x / kDeepBlock) * 7 + uint64_t(y / kDeepBlock) * 13 + uint64_t(band) * 5 + 1;
    return (step * 2654435761u) % (uint64_t(1) << bits);
}

// The 8-bit picture of a sample as ImageMagick shows a deep TIFF.
int pictureValue(uint64_t sample, int bits)
{
    // Linear scale from the full range to 0..255, rounded: with 12 bits, 4095 gives 255 and 2048
    // gives 128.
    return int(std::lround(double(sample) * 255.0 / double((uint64_t(1) << bits) - 1)));
}

// One deep raster: its storage type, band count and bit depth, the creation options passed to the
// writer, and the phrase of the expected refusal; a null refusal means a picture is expected.
struct DeepCase {
    const char* name;
    const char* type;
    int bands;
    int bits;        // significant bits of a sample
    bool isSigned;   // stored as the sample minus half the range
    QStringList options;
    const char* refusal; // what the tool says instead of a picture
};

// Layout for WriteRaster: the case's type, bands and options, with a fixed corner at 10, 50,
// pixels of 0.001 and EPSG:4326.
RasterLayout deepSpec(const DeepCase& c, const QString& driver)
{
    RasterLayout layout;
    layout.driver = driver;
    layout.type = c.type;
    layout.bands = c.bands;
    layout.options = c.options;
    layout.transform = std::array<double, 6>{10, 0.001, 0, 50, 0, -0.001};
    layout.srs = "EPSG:4326";
    return layout;
}

bool writeDeep(const QString& path, const DeepCase& c, const QString& driver)
{
    const int bits = c.bits;
    // Signed samples are stored lowered by half the range, 32768 for 16 bits. The expected picture
    // is still computed from the unshifted sample, so the tools must map the most negative value
    // to black.
    const double offset = c.isSigned ? std::ldexp(1.0, bits - 1) : 0;
    return WriteRaster(path, deepSpec(c, driver), [&](int band, int x, int y) {
        return double(deepSample(band, x, y, bits)) - offset;
    });
}

// Every block centre of the picture against the 8-bit values of its samples.
void expectPicture(const QImage& picture, const DeepCase& c, int tolerance)
{
    // A 64 x 48 window gives 4 by 3 block centres, at x 8, 24, 40, 56 and y 8, 24, 40.
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(picture.width(), 64);
    ASSERT_EQ(picture.height(), 48);
    for (int y = kDeepBlock / 2; y < 48; y += kDeepBlock) {
        for (int x = kDeepBlock / 2; x < 64; x += kDeepBlock) {
            const QRgb got = picture.pixel(x, y);
            const int r = pictureValue(deepSample(0, x, y, c.bits), c.bits);
            // One-band images are expected as grey, with all three channels equal to band 0.
            const QRgb want = c.bands == 3 ? qRgb(r, pictureValue(deepSample(1, x, y, c.bits), c.bits),
                                                  pictureValue(deepSample(2, x, y, c.bits), c.bits))
                                           : qRgb(r, r, r);
            ASSERT_TRUE(near(got, want, tolerance))
                << "at " << x << "," << y << ": got " << qRed(got) << " " << qGreen(got) << " " << qBlue(got)
                << ", want " << qRed(want) << " " << qGreen(want) << " " << qBlue(want);
        }
    }
}

// The decoder must turn 16-bit RGB, 12-bit grey and signed 16-bit grey JPEG 2000 into an 8-bit
// picture scaled from the full bit depth. It must refuse a Float32 GeoTIFF, naming its sample
// type, without writing the output.
TEST(DeepSamples, TheDecoderShowsThePictureOrNamesTheSampleType)
{
    QTemporaryDir dir;
    const struct {
        DeepCase deep;
        const char* driver;
        const char* file;
    } cases[] = {
        {{"16-bit RGB", "UInt16", 3, 16, false, {"REVERSIBLE=YES", "QUALITY=100"}, nullptr}, "JP2OpenJPEG", "rgb16.jp2"},
        {{"12-bit grey", "UInt16", 1, 12, false, {"REVERSIBLE=YES", "QUALITY=100", "NBITS=12"}, nullptr},
         "JP2OpenJPEG", "grey12.jp2"},
        {{"signed 16-bit grey", "Int16", 1, 16, true, {"REVERSIBLE=YES", "QUALITY=100"}, nullptr}, "JP2OpenJPEG",
         "signed16.jp2"},
        {{"floating point", "Float32", 3, 16, false, {}, "Float32 samples"}, "GTiff", "float.tif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deep.name);
        ASSERT_TRUE(writeDeep(dir.filePath(c.file), c.deep, c.driver));
        const QString out = QStringLiteral("%1.jpg").arg(c.file);
        const ToolRun r = RunTool(BuiltToolPath("mrsidgeodecode_win"),
                                  {"-i", c.file, "-o", out, "-wf", "-ulxy", "0", "0", "-wh", "64", "48"}, dir.path());
        if (c.deep.refusal) {
            EXPECT_NE(r.exitCode, 0);
            EXPECT_TRUE(r.errors.contains(c.deep.refusal)) << r.errors.toStdString();
            EXPECT_FALSE(QFile::exists(dir.filePath(out)));
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        // Tolerance 12, since the window is written as JPEG.
        expectPicture(QImage(dir.filePath(out)), c.deep, 12);
    }
    EXPECT_EQ(QDir(dir.path()).entryList({".zr-*"}, QDir::Files | QDir::Hidden), QStringList());
}

// The converter's cases add 4-bit grey and 32-bit RGB, and a complex sample type among the
// refusals.
TEST(DeepSamples, TheConverterWritesAnRgbPictureOrNamesTheSampleType)
{
    QTemporaryDir dir;
    const DeepCase cases[] = {
        {"16-bit RGB", "UInt16", 3, 16, false, {}, nullptr},
        {"signed 16-bit grey", "Int16", 1, 16, true, {}, nullptr},
        {"4-bit grey", "Byte", 1, 4, false, {"NBITS=4"}, nullptr},
        {"32-bit RGB", "UInt32", 3, 32, false, {}, nullptr},
        {"floating point", "Float32", 3, 16, false, {}, "Float32 samples"},
        {"complex", "CFloat32", 1, 16, false, {}, "CFloat32 samples"},
    };
    for (const DeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's output, so that a refusal's check that no scene.tif exists
        // tests this case alone.
        QFile::remove(dir.filePath("scene.tif"));
        ASSERT_TRUE(writeDeep(dir.filePath("scene.img"), c, "HFA"));
        const ToolRun r = RunTool(BuiltToolPath("img2tif"),
                                  {"-rgb", "1", "2", "3", "-i", "scene.img", "-o", "scene.tif"}, dir.path());
        if (c.refusal) {
            EXPECT_NE(r.exitCode, 0);
            EXPECT_TRUE(r.errors.contains(c.refusal)) << r.errors.toStdString();
            EXPECT_FALSE(QFile::exists(dir.filePath("scene.tif")));
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        // As the cutter reads it: through ImageMagick.
        QFile::remove(dir.filePath("seen.png"));
        const ToolRun seen = RunTool("convert", {"scene.tif", "seen.png"}, dir.path());
        ASSERT_EQ(seen.exitCode, 0) << seen.errors.toStdString();
        const QImage picture(dir.filePath("seen.png"));
        EXPECT_FALSE(picture.hasAlphaChannel());
        // Tolerance 0: unlike the JPEG windows, every block centre must match the rounded 8-bit
        // value exactly.
        expectPicture(picture, c, 0);
        // Still placed where the ERDAS image lies.
        const QJsonArray gt = gdalInfo(dir.filePath("scene.tif")).value("geoTransform").toArray();
        ASSERT_EQ(gt.size(), 6);
        EXPECT_NEAR(gt[0].toDouble(), 10, 1e-9);
        EXPECT_NEAR(gt[3].toDouble(), 50, 1e-9);
    }
    EXPECT_EQ(QDir(dir.path()).entryList({".zr-*"}, QDir::Files | QDir::Hidden), QStringList());
}

// A JPEG 2000 that carries georeferencing of its own, and a world file that
// places it elsewhere: the program measured and checked the world file, so
// the windows are placed by it.
TEST(DecoderPlacement, WindowsArePlacedByTheImagesWorldFile)
{
    // The 32 x 16 window at 16,8 must be placed by the world file whenever one exists. With a
    // corner of 10, 50 its origin is 10.016, 49.992, whatever the embedded corner or coordinate
    // system.
    constexpr double kPixelSize = 0.001;
    const struct {
        const char* name;
        std::array<double, 6> embedded;
        const char* srs;
        const char* worldName; // nullptr: no world file beside the image
        QStringList worldLines;
        double west, north;    // the window's world file, lines 5 and 6
        const char* refusal;
    } cases[] = {
        {"embedded degrees 10 degrees away", {20, kPixelSize, 0, 40, 0, -kPixelSize}, "EPSG:4326", "scan.j2w",
         WorldLines(10, 50, kPixelSize), 10 + 16 * kPixelSize, 50 - 8 * kPixelSize, nullptr},
        {"embedded UTM metres", {500000, 30, 0, 5500000, 0, -30}, "EPSG:32632", "scan.j2w",
         WorldLines(10, 50, kPixelSize), 10 + 16 * kPixelSize, 50 - 8 * kPixelSize, nullptr},
        {"world file named in capitals", {20, kPixelSize, 0, 40, 0, -kPixelSize}, "EPSG:4326", "SCAN.J2W",
         WorldLines(-70, 45, kPixelSize), -70 + 16 * kPixelSize, 45 - 8 * kPixelSize, nullptr},
        // Without a world file the image's own corner places it.
        {"no world file", {20, kPixelSize, 0, 40, 0, -kPixelSize}, "EPSG:4326", nullptr, {},
         20 + 16.5 * kPixelSize, 40 - 8.5 * kPixelSize, nullptr},
        {"a world file that holds no numbers", {20, kPixelSize, 0, 40, 0, -kPixelSize}, "EPSG:4326", "scan.j2w",
         {"0.001", "0", "0", "-0.001", "west", "50"}, 0, 0, "where a number belongs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        RasterLayout layout;
        layout.driver = "JP2OpenJPEG";
        layout.type = "Byte";
        layout.bands = 3;
        layout.options = {"REVERSIBLE=YES", "QUALITY=100"};
        layout.transform = c.embedded;
        layout.srs = c.srs;
        ASSERT_TRUE(WriteRaster(dir.filePath("scan.jp2"), layout, [](int band, int x, int y) {
            return double((x * 3 + y * 5 + band * 70) & 255);
        }));
        // The world file sits beside the image under the case's name, in capitals for one case,
        // and the tool must still find it.
        if (c.worldName)
            WriteWorld(dir.filePath(c.worldName), c.worldLines);

        const ToolRun r = RunTool(BuiltToolPath("mrsidgeodecode_win"),
                                  {"-i", "scan.jp2", "-o", "w.jpg", "-wf", "-ulxy", "16", "8", "-wh", "32", "16"},
                                  dir.path());
        if (c.refusal) {
            EXPECT_NE(r.exitCode, 0);
            EXPECT_TRUE(r.errors.contains(c.refusal)) << r.errors.toStdString();
            EXPECT_FALSE(QFile::exists(dir.filePath("w.jgw")));
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        const WorldFileRead world = ReadWorldFile(dir.filePath("w.jgw"));
        ASSERT_TRUE(world.file) << world.error.toStdString();
        EXPECT_DOUBLE_EQ(world.file->A(), kPixelSize);
        EXPECT_DOUBLE_EQ(world.file->E(), -kPixelSize);
        // Without a world file the expected origin is half a pixel beyond the offset alone:
        // 20.0165 and 39.9915 from the embedded corner 20, 40.
        EXPECT_NEAR(world.file->C(), c.west, 1e-9);
        EXPECT_NEAR(world.file->F(), c.north, 1e-9);
    }
}

} // namespace
} // namespace zr
