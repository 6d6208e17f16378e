// The master KML over several tiles folders, byte for byte, and the union of
// the bounds the folders' runs leave in the project state.
#include "kml/KmlProjectState.h"
#include "kml/MasterKml.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zr {
namespace {

// Gives an empty array when the file cannot be opened, so a missing golden file fails the isEmpty
// check further down instead of matching an empty output.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The arguments come as west, north, south, east, but the braces fill north, south, west, east.
// Only the west edge carries text, so the union's westText comes from whichever tile wins the west
// edge.
EdgeBox Tile(const QString& westText, double west, double north, double south, double east)
{
    return EdgeBox{{north, QString()}, {south, QString()}, {west, westText}, {east, QString()}};
}

// The union as Multiple builds it: each folder's run stores its bounds in
// the project state, and the master takes them from there.
ProjectBounds UnionThroughState(const std::vector<std::vector<EdgeBox>>& folders)
{
    ProjectBounds all;
    // One state serves every folder: each run is stored into it, and the bounds read back right
    // after are added to the running union.
    ProjectState state;
    for (const auto& tiles : folders) {
        // A fresh run for each folder, so a folder with no tiles stores a run to which nothing was
        // added.
        KmlWriteResult run;
        for (const EdgeBox& t : tiles)
            run.bounds.add(t);
        StoreKmlRun(run, state);
        all.add(StoredProjectBounds(state));
    }
    return all;
}

struct MasterCase {
    const char* golden;
    const char* projname;
    bool high;
};

class MasterGolden : public ::testing::TestWithParam<MasterCase> {};

TEST_P(MasterGolden, TwoFoldersByteForByte)
{
    const MasterCase c = GetParam();
    // West edges -122.5 and -121.0: the smaller wins and keeps its text.
    const ProjectBounds all = UnionThroughState({
        {Tile("  -122.500000", -122.5, 48, 47.75, -122.25), Tile("-122.25", -122.25, 47.75, 47.5, -122)},
        {Tile("-121.0", -121, 47.5, 46.75, -120.5)},
    });
    // From the three tiles the union is west -122.5 with text "  -122.500000", north 48, south
    // 46.75 and east -120.5.
    QTemporaryDir tmp;
    const QString file = tmp.filePath("master.kml");
    ASSERT_TRUE(WriteTextLines(
        file, MasterKmlLines(QString::fromUtf8(c.projname), all, c.high, {{0, "/maps/north"}, {1, "/maps/south/"}})));
    // The golden file is found beside this source file through __FILE__, under data/kml.
    const QString golden = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/data/kml/" + c.golden;
    const QByteArray want = ReadAll(golden);
    ASSERT_FALSE(want.isEmpty());
    EXPECT_EQ(ReadAll(file).toStdString(), want.toStdString());
}

// The suite name comes from the high flag alone. The HIGH case also uses "N&S", so its golden file
// fixes how an ampersand in the project name is written.
INSTANTIATE_TEST_SUITE_P(Orders, MasterGolden,
                         ::testing::Values(MasterCase{"master_low.kml", "Default", false},
                                           MasterCase{"master_high.kml", "N&S", true}),
                         [](const auto& info) { return info.param.high ? "HIGH" : "LOW"; });

TEST(MasterKml, AFolderWithoutTilesDoesNotMoveTheUnion)
{
    const ProjectBounds alone = UnionThroughState({{Tile("10.5", 10.5, 50, 49, 11)}});
    const ProjectBounds withEmpty = UnionThroughState({{}, {Tile("10.5", 10.5, 50, 49, 11)}, {}});
    EXPECT_EQ(withEmpty.west, alone.west);
    EXPECT_EQ(withEmpty.westText, QStringLiteral("10.5"));
    EXPECT_EQ(withEmpty.north, 50);
    EXPECT_EQ(withEmpty.south, 49);
    EXPECT_EQ(withEmpty.east, 11);
}

TEST(MasterKml, EqualWestEdgesKeepTheFirstFoldersText)
{
    // Both west edges are 10.5, so the first folder's "10.50" stays, while north 51 shows that the
    // other edges still come from the second folder.
    const ProjectBounds all = UnionThroughState({{Tile("10.50", 10.5, 50, 49, 11)}, {Tile("10.5000", 10.5, 51, 50, 12)}});
    EXPECT_EQ(all.westText, QStringLiteral("10.50"));
    EXPECT_EQ(all.north, 51);
}

TEST(MasterKml, PathsOfTheMasterAndTheFolderRoots)
{
    EXPECT_EQ(MasterKmlPath("/maps", "Default"), "/maps/Default.kml");
    // A trailing slash on the folder is not doubled, and a folder root is named as the project
    // name followed by the folder's index.
    EXPECT_EQ(MasterKmlPath("/maps/", "Default"), "/maps/Default.kml");
    EXPECT_EQ(FolderRootPath("/maps/north/", "Default", 3), "/maps/north/Default3.kml");
    // Spaces and an ampersand in the folder path pass through unchanged.
    EXPECT_EQ(FolderRootPath("/maps/a b & c", "P", 0), "/maps/a b & c/P0.kml");
}

} // namespace
} // namespace zr
