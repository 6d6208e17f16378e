// The decoder and converter stand-ins, run as the program runs them.
#include "imagery/MrSidProbe.h"
#include "imagery/WorldFile.h"
#include "platform/TextFile.h"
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

namespace zr {
namespace {

using namespace zr::test;

constexpr int kW = 1000, kH = 700, kBlock = 16;
constexpr double kWest = 10, kNorth = 50, kPixel = 0.001;

QRgb blockColor(int x, int y)
{
    const int bx = x / kBlock, by = y / kBlock;
    return qRgb((bx * 37 + 20) & 255, (by * 53 + 20) & 255, ((bx + by) * 29 + 20) & 255);
}

bool near(QRgb a, QRgb b, int tolerance = 12)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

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
        const ToolRun r = decode({"-i", "scan.jp2", "-o", out, "-wf", "-ulxy", QString::number(c.x),
                                  QString::number(c.y), "-wh", QString::number(c.w), QString::number(c.h), "-log",
                                  "info.txt"});
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();

        const auto log = ReadTextLines(dir.filePath("info.txt"));
        ASSERT_TRUE(log);
        EXPECT_TRUE(log->contains("Width: 1000")) << log->join("|").toStdString();
        EXPECT_TRUE(log->contains("Height: 700")) << log->join("|").toStdString();
        const auto probed = ParseMrSidLog(*log);
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->width, kW);
        EXPECT_EQ(probed->height, kH);

        const QImage slice(dir.filePath(out));
        ASSERT_EQ(slice.width(), c.w);
        ASSERT_EQ(slice.height(), c.h);
        int checked = 0;
        for (int y = kBlock / 2; y < c.h; y += kBlock) {
            for (int x = kBlock / 2; x < c.w; x += kBlock) {
                const int ix = c.x + x, iy = c.y + y;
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
        if (c.w > 1)
            EXPECT_GT(checked, 0);

        const WorldFileRead world = ReadWorldFile(dir.filePath(QStringLiteral("win %1.jgw").arg(c.name)));
        ASSERT_TRUE(world.file) << world.error.toStdString();
        EXPECT_DOUBLE_EQ(world.file->A(), kPixel);
        EXPECT_DOUBLE_EQ(world.file->E(), -kPixel);
        EXPECT_NEAR(world.file->C(), kWest + c.x * kPixel, 1e-12);
        EXPECT_NEAR(world.file->F(), kNorth - c.y * kPixel, 1e-12);
    }
}

TEST_F(DecoderTool, RefusesWhatItCannotRead)
{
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
        EXPECT_EQ(QDir(dir.path()).entryList({"*.part*"}, QDir::Files), QStringList());
    }
}

QJsonObject gdalInfo(const QString& file)
{
    QProcess p;
    p.start("gdalinfo", {"-json", file});
    EXPECT_TRUE(p.waitForFinished(60000));
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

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

        const ToolRun r = RunTool(BuiltToolPath("img2tif"),
                                  {"-rgb", "1", "2", "3", "-i", "my scene.img", "-o", "my scene.tif"}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        const QJsonObject info = gdalInfo(dir.filePath("my scene.tif"));
        EXPECT_EQ(info.value("driverShortName").toString(), "GTiff");
        EXPECT_EQ(info.value("size").toArray(), (QJsonArray{300, 200}));
        EXPECT_EQ(info.value("bands").toArray().size(), c.bands);
        const QJsonArray gt = info.value("geoTransform").toArray();
        ASSERT_EQ(gt.size(), 6);
        EXPECT_NEAR(gt[0].toDouble(), 10, 1e-9);
        EXPECT_NEAR(gt[1].toDouble(), 0.001, 1e-12);
        EXPECT_NEAR(gt[3].toDouble(), 50, 1e-9);
        EXPECT_NEAR(gt[5].toDouble(), -0.001, 1e-12);
    }
}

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
        EXPECT_EQ(QDir(dir.path()).entryList({"*.part*"}, QDir::Files), QStringList());
    }
}

} // namespace
} // namespace zr
