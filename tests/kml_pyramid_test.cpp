// A real pyramid of 256 x 256 images, checked by tools that know nothing of
// the writer: xmllint, a walker that follows every href, and GDAL's
// super-overlay reader.
#include "kml_pyramid_fixture.h"
#include "support/KmlChecks.h"

#include "kml/SuperOverlayWriter.h"
#include "platform/Magick.h"
#include "platform/NumberText.h"

#include <QDirIterator>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <deque>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

// size is one tile's pixel side and levels the depth the walker and GDAL must see; the
// instantiation pairs 1024 with 3, 2048 with 4 and 4096 with 5.
struct ClassCase {
    TileClass id;
    int size;
    int levels;
};

// SetUp builds a folder-mode pyramid of two source tiles with real 256 x 256 PNG node images, runs
// the writer once and keeps its root; tmp owns every file and goes with the fixture, so each test
// gets its own fresh pyramid.
class RealPyramid : public ::testing::TestWithParam<ClassCase> {
protected:
    // Two tiles side by side: p1 (west) and p2 (east), each px = 1/4096
    // degree, so a tile spans size / 4096 degrees.
    void SetUp() override
    {
        const ClassCase c = GetParam();
        folder = tmp.path() + QStringLiteral("/tiles");
        MakePyramidFolders(folder, c.id, QStringLiteral("PNG"));
        // Example: for 2048 the span is 0.5 degree, so p1 runs from longitude -117.25 to -116.75
        // and latitude 34.0 to 34.5.
        span = c.size / 4096.0;
        p1 = Box{34.5, 34.5 - span, -117.25 + span, -117.25};
        const QString px = QStringLiteral("0.000244140625");
        const QStringList zeros{QStringLiteral("0"), QStringLiteral("0")};
        WriteBytes(folder + QStringLiteral("/p1.png"), QByteArray());
        WriteBytes(folder + QStringLiteral("/p1.pgw"),
                   WorldFileBytes(QStringList{px} + zeros + QStringList{QStringLiteral("-") + px, QStringLiteral("-117.25"), QStringLiteral("34.5")}));
        WriteBytes(folder + QStringLiteral("/p2.png"), QByteArray());
        // p2 starts one span east of p1, its west edge written through NumberText.
        WriteBytes(folder + QStringLiteral("/p2.pgw"),
                   WorldFileBytes(QStringList{px} + zeros + QStringList{QStringLiteral("-") + px, NumberText(-117.25 + span), QStringLiteral("34.5")}));

        // One colour per upper level; every deepest node of p1 its own colour,
        // so a pixel read through GDAL tells which image it came from.
        for (int level = 1; level < c.levels; ++level) {
            // One flat image per upper level, green channel level * 40, e.g. rgb(0,80,200) at
            // level 2.
            const QString img = tmp.path() + QStringLiteral("/level%1.png").arg(level);
            ASSERT_TRUE(MagickConvert({QStringLiteral("-size"), QStringLiteral("256x256"),
                                       QStringLiteral("xc:rgb(0,%1,200)").arg(level * 40), img}).ok);
        }
        // Counts p1's deepest nodes in the order MakePyramidImages visits them, the order the GDAL
        // test turns back into cells.
        int deepest = 0;
        for (const QString& B : {QStringLiteral("p1"), QStringLiteral("p2")}) {
            MakePyramidImages(
                folder, c.id, B, [](int, const QString& image) { return image + QStringLiteral(".PNG"); },
                [&](const QString& path, int level) {
                    if (level < c.levels) {
                        // Every upper-level node shares its level's image, so only the deepest
                        // nodes tell which file GDAL read.
                        ASSERT_TRUE(QFile::copy(tmp.path() + QStringLiteral("/level%1.png").arg(level), path));
                        return;
                    }
                    // p2's deepest nodes all share one grey, since only p1's pixels are sampled.
                    const QString colour = B == QLatin1String("p1") ? DeepColour(deepest++)
                                                                   : QStringLiteral("rgb(9,9,9)");
                    ASSERT_TRUE(MagickConvert({QStringLiteral("-size"), QStringLiteral("256x256"),
                                               QStringLiteral("xc:") + colour, QStringLiteral("PNG24:") + path}).ok);
                });
        }
        KmlRunRequest s;
        s.tileClass = c.id;
        // Both paths point at the tile folder, so the writer takes p1 and p2 as its tiles; the
        // links come out as area0 and area1, as the walker test checks.
        s.tilesdirr = folder;
        s.levelPath = folder;
        s.projname = QStringLiteral("proj");
        s.imagename = QStringLiteral("area");
        s.Combo4 = QStringLiteral("HIGH");
        const KmlWriteResult r = WriteSuperOverlay(s);
        ASSERT_TRUE(r.written) << r.messages.join(QLatin1Char('\n')).toStdString();
        root = r.rootPath;
    }

    // Red carries the index modulo 256 and green 100 plus the carry, e.g. index 5 gives
    // rgb(5,100,17); at five levels a tile has 256 deepest nodes, indices 0 to 255, so green stays
    // 100.
    static QString DeepColour(int index) { return QStringLiteral("rgb(%1,%2,17)").arg(index % 256).arg(100 + index / 256); }

    QStringList AllKml() const
    {
        QStringList files;
        QDirIterator it(folder, {QStringLiteral("*.kml")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    QTemporaryDir tmp;
    QString folder, root;
    double span = 0;
    Box p1;
};

TEST_P(RealPyramid, EveryFileIsWellFormedXml)
{
    QProcess lint;
    // xmllint --noout prints nothing for good files and exits nonzero if any listed file is not
    // well-formed, with the reasons on stderr.
    lint.start(QStringLiteral("xmllint"), QStringList{QStringLiteral("--noout")} + AllKml());
    ASSERT_TRUE(lint.waitForFinished(120000));
    EXPECT_EQ(lint.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
}

TEST_P(RealPyramid, WalkerReachesEveryFileThroughRegionsThatTileTheirParents)
{
    const ClassCase c = GetParam();
    const KmlFile top = ParseKml(root);
    ASSERT_TRUE(top.ok) << top.error.toStdString();
    // One link per source tile, p1 first.
    ASSERT_EQ(top.links.size(), 2u);
    EXPECT_EQ(top.links[0].region, p1);
    EXPECT_EQ(top.links[0].name, QStringLiteral("area0"));
    EXPECT_EQ(top.links[1].name, QStringLiteral("area1"));
    // The root Region is the union of the tiles.
    EXPECT_EQ(top.region, (Box{34.5, 34.5 - span, -117.25 + 2 * span, -117.25}));
    // The root only links; it carries no image overlay of its own.
    EXPECT_FALSE(top.hasOverlay);

    const KmlWalk walk = WalkSuperOverlay(root);
    EXPECT_EQ(walk.depth, c.levels);
    EXPECT_EQ(walk.shallowestLeaf, c.levels);
    EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(QLatin1Char(' ')).toStdString();
    // Each file the walker reached through an href must have an absolute path.
    for (const QString& href : walk.reached)
        EXPECT_TRUE(QFileInfo(href).isAbsolute()) << href.toStdString();
    const QStringList files = AllKml();
    QSet<QString> all(files.begin(), files.end());
    // The root is dropped because reached holds only files the walker was led to from it.
    all.remove(root);
    EXPECT_EQ(walk.reached, all) << "files left unreached";
}

TEST_P(RealPyramid, GdalReadsTheClassSizeAndTheCornersOfTheTile)
{
    const ClassCase c = GetParam();
    // copiedRoot is the copy's folder plus the root's path below the tile folder, so GDAL opens
    // the root inside the copy.
    const QString copy = RelativeCopy(folder, tmp.path() + QStringLiteral("/copy"));
    const QString copiedRoot = copy + root.mid(folder.size());
    QProcess info;
    info.start(QStringLiteral("gdalinfo"), {QStringLiteral("-json"), copiedRoot});
    ASSERT_TRUE(info.waitForFinished(120000));
    ASSERT_EQ(info.exitCode(), 0) << info.readAllStandardError().toStdString();
    const QJsonObject json = QJsonDocument::fromJson(info.readAllStandardOutput()).object();
    EXPECT_EQ(json.value(QStringLiteral("driverShortName")).toString(), QStringLiteral("KMLSUPEROVERLAY"));
    const QJsonArray size = json.value(QStringLiteral("size")).toArray();
    // GDAL's raster must be p1 alone: one tile's pixel size and p1's corner coordinates.
    EXPECT_EQ(size.at(0).toInt(), c.size);
    EXPECT_EQ(size.at(1).toInt(), c.size);
    const QJsonObject corners = json.value(QStringLiteral("cornerCoordinates")).toObject();
    const QJsonArray ul = corners.value(QStringLiteral("upperLeft")).toArray();
    const QJsonArray lr = corners.value(QStringLiteral("lowerRight")).toArray();
    EXPECT_DOUBLE_EQ(ul.at(0).toDouble(), p1.west);
    EXPECT_DOUBLE_EQ(ul.at(1).toDouble(), p1.north);
    EXPECT_DOUBLE_EQ(lr.at(0).toDouble(), p1.east);
    EXPECT_DOUBLE_EQ(lr.at(1).toDouble(), p1.south);

    // A pixel in the middle of a deepest node shows that node's own image:
    // node index i in write order is digit path q1..qn (last digit fastest).
    const int deepestPerTile = 1 << (2 * (c.levels - 1));
    for (const int index : {0, 5, deepestPerTile - 1}) {
        int cellX = 0, cellY = 0;
        // Peels base-4 digits off the index, lowest first; the lowest is the deepest level's
        // quadrant and sets the finest bit of the cell. For index 5 at 4 levels the digits are 1,
        // 1, 0, so cellX = 3 and cellY = 0: the fourth cell from the west in the top row of an 8
        // by 8 grid.
        for (int level = c.levels - 1, rest = index; level >= 1; --level, rest /= 4) {
            const int q = rest % 4; // 0 NW, 1 NE, 2 SW, 3 SE
            cellX |= (q & 1) << (c.levels - 1 - level);
            cellY |= (q >> 1) << (c.levels - 1 - level);
        }
        // A tile splits into 1 << (levels - 1) cells a side, e.g. 8 cells of 0.0625 degree for
        // 2048; sampling each cell's centre keeps clear of its edges.
        const double cell = span / (1 << (c.levels - 1));
        const double lon = p1.west + (cellX + 0.5) * cell, lat = p1.north - (cellY + 0.5) * cell;
        QProcess loc;
        loc.start(QStringLiteral("gdallocationinfo"),
                  {QStringLiteral("-valonly"), QStringLiteral("-wgs84"), copiedRoot, NumberText(lon), NumberText(lat)});
        ASSERT_TRUE(loc.waitForFinished(120000));
        // With -valonly each band value comes on its own line, red, green and blue first.
        const QStringList values = QString::fromUtf8(loc.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GE(values.size(), 3) << index;
        const QString want = DeepColour(index);
        // Rebuilding the rgb text lets the pixel be compared straight with DeepColour of the same
        // index.
        EXPECT_EQ(QStringLiteral("rgb(%1,%2,%3)").arg(values[0], values[1], values[2]), want) << "node " << index;
    }
}

// Parameter names come out as c1024, c2048 and c4096.
INSTANTIATE_TEST_SUITE_P(Classes, RealPyramid,
                         ::testing::Values(ClassCase{TileClass::Size1024, 1024, 3},
                                           ClassCase{TileClass::Size2048, 2048, 4},
                                           ClassCase{TileClass::Size4096, 4096, 5}),
                         [](const auto& info) { return "c" + std::to_string(info.param.size); });

} // namespace
} // namespace zr
