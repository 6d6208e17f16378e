// The KML text of each tile class, LOW and HIGH, against files read line by
// line against the format: one source tile, empty image files, web hrefs.
#include "kml_pyramid_fixture.h"

#include "kml/SuperOverlayWriter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

// Golden files sit in data/kml beside this source file, found through __FILE__, so they are read
// from the source tree whatever the working folder is.
QString GoldenDir()
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/data/kml");
}

// The first line that differs, for a readable failure.
std::string FirstDifference(const QByteArray& got, const QByteArray& want)
{
    const QList<QByteArray> g = got.split('\n');
    const QList<QByteArray> w = want.split('\n');
    // Runs to the longer of the two line lists; a list that ends early shows <end>, so a missing
    // or extra last line is still reported with its 1-based number.
    for (qsizetype i = 0; i < std::max(g.size(), w.size()); ++i) {
        const QByteArray a = i < g.size() ? g[i] : QByteArray("<end>");
        const QByteArray b = i < w.size() ? w[i] : QByteArray("<end>");
        if (a != b)
            return "line " + std::to_string(i + 1) + ": got [" + a.toStdString() + "] want ["
                + b.toStdString() + "]";
    }
    // Returned when every line agrees.
    return "same lines";
}

// order goes to the writer as Combo4, LOW or HIGH; folder names both the golden subfolder and the
// generated test name.
struct GoldenCase {
    TileClass id;
    const char* order;
    const char* folder;
};

class KmlGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(KmlGolden, RootAndOneNodeOfEachLevelMatchByteForByte)
{
    const GoldenCase c = GetParam();
    QTemporaryDir tmp;
    const QString proj = tmp.path() + QStringLiteral("/proj");
    const QString base = proj + QStringLiteral("/tile");
    // Trailing zeros show where the world-file text is kept; the blanks around
    // it are trimmed.
    WriteBytes(proj + QStringLiteral("/tile.jgw"),
               WorldFileBytes({QStringLiteral("0.000244140625"), QStringLiteral("0"), QStringLiteral("0"),
                               QStringLiteral("-0.000244140625"), QStringLiteral("  -117.250000000"),
                               QStringLiteral("34.5000")}));
    // An empty source image is enough: the run reads its name and world file.
    WriteBytes(proj + QStringLiteral("/tile.jpg"), QByteArray());
    MakePyramidFolders(base, c.id, QStringLiteral("JPG"));
    // Level 1 exists only as .png; the 4096 pyramid has no level-3 images.
    MakePyramidImages(
        base, c.id, QStringLiteral("tile"),
        [&](int level, const QString& image) {
            // Level 1 images carry .png while the marker says JPG, so the golden text records what
            // the writer does when a level's image has another extension than the marker's.
            if (level == 1)
                return image + QStringLiteral(".png");
            // An empty name leaves these nodes without an image, because MakePyramidImages skips
            // them.
            if (c.id == TileClass::Size4096 && level == 3)
                return QString();
            return image + QStringLiteral(".JPG");
        },
        EmptyFile);

    KmlRunRequest request;
    request.tileClass = c.id;
    // SingleImageMode 1 with Projectimage makes this a single-tile run whose root lands in proj as
    // tile.kml, as checked just below.
    request.SingleImageMode = 1;
    request.projdir = proj;
    request.imagename = QStringLiteral("tile");
    request.Projectimage = proj + QStringLiteral("/tile.jpg");
    request.projname = QStringLiteral("proj");
    request.fileListFolder = proj;
    request.Check1 = true;
    // Check1 with this base in Text11 gives the web hrefs the golden files hold.
    request.Text11 = QStringLiteral("http://example.com/maps/");
    request.Combo4 = QString::fromLatin1(c.order);
    const KmlWriteResult result = WriteSuperOverlay(request);
    ASSERT_TRUE(result.written) << result.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(result.rootPath, proj + QStringLiteral("/tile.kml"));

    const QString golden = GoldenDir() + QLatin1Char('/') + QString::fromLatin1(c.folder);
    const QByteArray wantRoot = ReadBytes(golden + QStringLiteral("/root.kml"));
    // ReadBytes returns empty when the file cannot be opened, so a missing golden folder fails
    // here with its path.
    ASSERT_FALSE(wantRoot.isEmpty()) << golden.toStdString();
    const QByteArray gotRoot = ReadBytes(result.rootPath);
    EXPECT_EQ(gotRoot, wantRoot) << FirstDifference(gotRoot, wantRoot);

    const KmlClass& cls = KmlClassFor(c.id);
    // One fixed digit path picks one node per level: level 1 takes no digits, level 2 {1}, level 3
    // {1,4}, level 4 {1,4,2}, giving tile.kml, tile_1.kml, tile_1_4.kml, tile_1_4_2.kml; four
    // digits cover up to five levels.
    const std::vector<int> path{1, 4, 2, 3};
    for (int level = 1; level <= cls.levelCount(); ++level) {
        const std::vector<int> d(path.begin(), path.begin() + (level - 1));
        const QString name = NodeFileName(QStringLiteral("tile"), d);
        const QByteArray want = ReadBytes(golden + QLatin1Char('/') + name);
        ASSERT_FALSE(want.isEmpty()) << name.toStdString();
        const QByteArray got =
            ReadBytes(PyramidFolderPath(base, cls.level(level).nodeFolder) + QStringLiteral("/kml/") + name);
        EXPECT_EQ(got, want) << name.toStdString() << ": " << FirstDifference(got, want);
    }
}

// The folder name becomes the parameter name, e.g.
// Classes/KmlGolden.RootAndOneNodeOfEachLevelMatchByteForByte/c2048_low.
INSTANTIATE_TEST_SUITE_P(Classes, KmlGolden,
                         ::testing::Values(GoldenCase{TileClass::Size1024, "LOW", "c1024_low"},
                                           GoldenCase{TileClass::Size1024, "HIGH", "c1024_high"},
                                           GoldenCase{TileClass::Size2048, "LOW", "c2048_low"},
                                           GoldenCase{TileClass::Size2048, "HIGH", "c2048_high"},
                                           GoldenCase{TileClass::Size4096, "LOW", "c4096_low"},
                                           GoldenCase{TileClass::Size4096, "HIGH", "c4096_high"}),
                         [](const auto& info) { return std::string(info.param.folder); });

} // namespace
} // namespace zr
