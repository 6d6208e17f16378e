// The super-overlay writer on pyramids of empty image files: what each class
// writes where, the run modes, hrefs, refusals and the text of numbers.
#include "kml_pyramid_fixture.h"
#include "support/FileHashes.h"
#include "support/KmlChecks.h"
#include "support/SmallDisk.h"

#include "kml/KmlProjectState.h"
#include "kml/SuperOverlayWriter.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace zr {
namespace {

using namespace zr::test;

// A world file of a tile whose north-west corner is (north, west) and whose
// pixel is px degrees square.
QByteArray World(const QString& west, const QString& north, const QString& px = QStringLiteral("0.000244140625"))
{
    // The six lines are in world-file order: pixel width, two rotation terms of 0, negative pixel
    // height, then west and north. With the default px, a 1024-pixel tile spans 0.25 degrees and a
    // 2048-pixel tile spans 0.5.
    return WorldFileBytes({px, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("-") + px, west, north});
}

// A tiles folder with its pyramid: each tile an empty image with its world
// file, every pyramid image an empty .JPG.
struct TilesFolder {
    // The temporary folder is always created, but the tiles live under it only when no parent is
    // given.
    QTemporaryDir tmp;
    QString folder;
    TileClass id;

    // parent: where the folder is made ("" for a temporary folder of its own).
    explicit TilesFolder(TileClass c, const QString& name = QStringLiteral("tiles"), const QString& parent = QString())
        : id(c)
    {
        folder = (parent.isEmpty() ? tmp.path() : parent) + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        // The pyramid folders are made with JPG as the pyramid's image format; the refusal cases
        // below rely on the Tgroup1.txt that this leaves in the folder.
        MakePyramidFolders(folder, id, QStringLiteral("JPG"));
    }
    // Writes the tile as an empty file and, for a non-empty worldName, its world file. With images
    // set, it also makes every pyramid image, named after the text before the file's first ".", so
    // "A.jpg.jpg" gives "A". Calling it again with the same names overwrites the files, which is
    // how one test moves a tile.
    void addTile(const QString& file, const QString& worldName, const QByteArray& world, bool images = true)
    {
        WriteBytes(folder + QLatin1Char('/') + file, QByteArray());
        if (!worldName.isEmpty())
            WriteBytes(folder + QLatin1Char('/') + worldName, world);
        if (images) {
            const QString B = file.left(file.indexOf(QLatin1Char('.')));
            MakePyramidImages(
                folder, id, B, [](int, const QString& image) { return image + QStringLiteral(".JPG"); },
                EmptyFile);
        }
    }
    // A folder run: the tiles folder and the level path are both this folder, projname "proj" puts
    // the root at proj.kml here, and Combo4 carries the display order.
    KmlRunRequest request(const QString& order = QStringLiteral("LOW")) const
    {
        KmlRunRequest s;
        s.tileClass = id;
        s.tilesdirr = folder;
        s.projname = QStringLiteral("proj");
        s.levelPath = folder;
        s.Combo4 = order;
        return s;
    }
    QString root() const { return folder + QStringLiteral("/proj.kml"); }
};

// Sorted so that lists compare equal whatever order the directory iterator yields.
QStringList KmlFilesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.kml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

QString Text(const QString& path)
{
    return QString::fromUtf8(ReadBytes(path));
}

// ---------------------------------------------------------------------------
// Class x display order: where the files go and what changes with HIGH.

struct ClassCase {
    TileClass id;
    std::vector<std::pair<const char*, int>> filesPerFolder; // kml folder -> node files of one tile
    std::vector<int> highFadeLines; // "<minFadeExtent>384" lines in each node file, per level, with HIGH
    // Whether the root's Lod also changes under HIGH; in the table this is true only for the 4096
    // class.
    bool rootLodFollowsOrder;
    const char* status;
};

// The node files per kml folder grow fourfold each level: 1 + 4 in the first folder, then 16, 64
// and 256. The 2048 class therefore writes 5 + 16 + 64 = 85 node files, the count the disk-fault
// tests use.
const ClassCase kClasses[] = {
    {TileClass::Size1024, {{"kml", 5}, {"Tgroup1/Sgroup1/kml", 16}}, {0, 0, 0}, false,
     "KML files was written successfully..."},
    {TileClass::Size2048,
     {{"kml", 5}, {"Tgroup1/Sgroup1/kml", 16}, {"Tgroup1/Sgroup2/kml", 64}},
     {0, 0, 5, 1},
     false,
     "KML files were written successfully..."},
    {TileClass::Size4096,
     {{"Tgroup2/kml", 5}, {"Tgroup1/kml", 16}, {"Tgroup1/Sgroup1/kml", 64}, {"Tgroup1/Sgroup2/kml", 256}},
     {5, 5, 5, 5, 1},
     true,
     "KML files were written successfully..."},
};

class KmlClassTable : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(KmlClassTable, FilesFadesDrawOrdersAndStatus)
{
    // The first parameter indexes kClasses; the second chooses HIGH over LOW.
    const ClassCase& c = kClasses[std::get<0>(GetParam())];
    const bool high = std::get<1>(GetParam());
    TilesFolder t(c.id);
    t.addTile(QStringLiteral("t.jpg"), QStringLiteral("t.jgw"), World(QStringLiteral("10"), QStringLiteral("50")));

    QStringList statuses;
    int yields = 0;
    KmlRunHooks hooks;
    hooks.status = [&](const QString& s) { statuses << s; };
    hooks.yield = [&] { ++yields; };
    const KmlWriteResult r = WriteSuperOverlay(t.request(high ? QStringLiteral("HIGH") : QStringLiteral("LOW")), hooks);
    ASSERT_TRUE(r.written) << r.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(r.messages.isEmpty());
    // Exactly two statuses reach the hook, the start and the class's final text, and the result
    // stores the last one.
    EXPECT_EQ(statuses, QStringList({QStringLiteral("Generating kml files..."), QString::fromLatin1(c.status)}));
    EXPECT_EQ(r.statusText, QString::fromLatin1(c.status));
    // The yield hook must run more often than there are node files, at least once per file and
    // then some.
    EXPECT_GT(yields, r.nodeFilesWritten);

    int total = 0;
    for (const auto& [rel, count] : c.filesPerFolder) {
        EXPECT_EQ(QDir(t.folder + QLatin1Char('/') + QLatin1String(rel)).entryList(QDir::Files).size(), count) << rel;
        total += count;
    }
    EXPECT_EQ(r.nodeFilesWritten, total);
    // The extra file is the root.
    EXPECT_EQ(KmlFilesUnder(t.folder).size(), total + 1); // and the root

    static const QRegularExpression drawOrder(QStringLiteral("<drawOrder>(-?\\d+)</drawOrder>"));
    // Lines end in CRLF, so the carriage return is matched just before the line end that
    // MultilineOption's $ finds.
    static const QRegularExpression fade384(QStringLiteral("^<minFadeExtent>384</minFadeExtent>\r$"),
                                            QRegularExpression::MultilineOption);
    static const QRegularExpression anyFade(QStringLiteral("<minFadeExtent>(\\d+)</minFadeExtent>"));
    for (const QString& file : KmlFilesUnder(t.folder)) {
        if (file == t.root())
            continue;
        const QString name = QFileInfo(file).fileName();
        // The level comes from the underscores: t.kml is level 1, t_1.kml is level 2, t_1_2.kml is
        // level 3.
        const int level = int(name.count(QLatin1Char('_'))) + 1;
        const QString text = Text(file);
        const auto m = drawOrder.match(text);
        ASSERT_TRUE(m.hasMatch()) << name.toStdString();
        // The draw order is 20 + level under LOW and 25 + level under HIGH, so level 1 gets 21 or
        // 26.
        EXPECT_EQ(m.captured(1).toInt(), (high ? 3 : -2) + 22 + level) << name.toStdString();
        // Under LOW no node file holds a 384 fade line; under HIGH the expected count per level
        // comes from highFadeLines.
        const int want = high ? c.highFadeLines[size_t(level - 1)] : 0;
        EXPECT_EQ(int(text.count(fade384)), want) << name.toStdString();
        // Every fade pair that does not fade reads 0.
        for (auto it = anyFade.globalMatch(text); it.hasNext();) {
            const QString v = it.next().captured(1);
            EXPECT_TRUE(v == QStringLiteral("0") || v == QStringLiteral("384")) << name.toStdString();
        }
    }
    const QString root = Text(t.root());
    // Only a HIGH run of a class with rootLodFollowsOrder makes the root's Lod wait for 384
    // pixels; otherwise it reads 0 with a seven-space indent.
    const bool rootWaits = high && c.rootLodFollowsOrder;
    EXPECT_TRUE(root.contains(rootWaits ? QStringLiteral("\r\n        <Lod>\r\n            <minLodPixels>384</minLodPixels>\r\n            <maxLodPixels>-1</maxLodPixels>\r\n            <minFadeExtent>0")
                                        : QStringLiteral("\r\n        <Lod>\r\n       <minLodPixels>0</minLodPixels>\r\n            <maxLodPixels>-1</maxLodPixels>\r\n            <minFadeExtent>0")));
    // Under HIGH the 4096 root holds the 384 line twice and the other roots hold it once; under
    // LOW every root holds the 0 line twice.
    EXPECT_EQ(root.count(high ? QStringLiteral("            <minLodPixels>384</minLodPixels>")
                              : QStringLiteral("       <minLodPixels>0</minLodPixels>")),
              high ? (c.rootLodFollowsOrder ? 2 : 1) : 2);
}

std::string ClassCaseName(const ::testing::TestParamInfo<std::tuple<int, bool>>& info)
{
    static const char* const names[] = {"c1024", "c2048", "c4096"};
    // Names such as c2048_HIGH keep each of the six cases apart in test output.
    return std::string(names[std::get<0>(info.param)]) + (std::get<1>(info.param) ? "_HIGH" : "_LOW");
}

INSTANTIATE_TEST_SUITE_P(ClassByOrder, KmlClassTable,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Bool()), ClassCaseName);

// ---------------------------------------------------------------------------
// Run modes, roots and the fields stored back.

TEST(KmlRunModes, SingleImageRunWritesBesideTheProjectImage)
{
    for (const TileClass id : {TileClass::Size1024, TileClass::Size2048}) {
        QTemporaryDir tmp;
        // The project folder's name holds a space, and the pyramid folder beside the image takes
        // the image's name.
        const QString proj = tmp.path() + QStringLiteral("/My Maps");
        const QString base = proj + QStringLiteral("/photo");
        WriteBytes(proj + QStringLiteral("/photo.TIF"), QByteArray());
        WriteBytes(proj + QStringLiteral("/photo.tfw"), World(QStringLiteral("10"), QStringLiteral("50")));
        MakePyramidFolders(base, id);
        KmlRunRequest s;
        s.tileClass = id;
        s.SingleImageMode = 1;
        s.projdir = proj;
        s.imagename = QStringLiteral("photo");
        s.Projectimage = proj + QStringLiteral("/photo.TIF");
        // A folder that does not exist here shows that a single-image run does not read tilesdirr.
        s.tilesdirr = QStringLiteral("/ignored");
        // Check3 asks for the root to be opened, which shows as openRoot and as the new
        // ResultKmlPath once stored.
        s.Check3 = true;
        const KmlWriteResult r = WriteSuperOverlay(s);
        ASSERT_TRUE(r.written) << r.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(r.rootPath, proj + QStringLiteral("/photo.kml"));
        EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/kml/photo_4.kml")));
        const QString root = Text(r.rootPath);
        EXPECT_TRUE(root.contains(QStringLiteral("    <name>photo</name>\r\n")));
        // The document is named after imagename and its link after imagename plus the index 0.
        EXPECT_TRUE(root.contains(QStringLiteral("    <name>photo0</name>\r\n")));
        EXPECT_TRUE(root.contains(QStringLiteral("<href>") + base + QStringLiteral("/kml/photo.kml</href>")));

        ProjectState state;
        state.ResultKmlPath = QStringLiteral("/old.kml");
        // StoreKmlRun copies the result's fields into the project state and overwrites the old
        // ResultKmlPath.
        StoreKmlRun(r, state);
        EXPECT_TRUE(r.openRoot);
        EXPECT_EQ(state.ResultKmlPath, r.rootPath); // the root just written is opened
        // The level paths and hrefs shift with the class: the 2048 pyramid's base is the 2048
        // level with the 1024 level under Tgroup1, while the 1024 class has no Sgroup2 and no 2048
        // level.
        if (id == TileClass::Size1024) {
            EXPECT_EQ(state.Level1024Path, base);
            EXPECT_EQ(state.Sgroup1Path, base + QStringLiteral("/Tgroup1/Sgroup1"));
            EXPECT_EQ(state.Sgroup2Path, state.Sgroup1Path); // no Sgroup2 in this class
            EXPECT_EQ(state.Level1024Href, base);
            EXPECT_EQ(state.Sgroup2Href, base + QStringLiteral("/Tgroup1/Sgroup1"));
            EXPECT_TRUE(state.Level2048Path.isEmpty());
        } else {
            EXPECT_EQ(state.Level2048Path, base);
            EXPECT_EQ(state.Level1024Path, base + QStringLiteral("/Tgroup1"));
            EXPECT_EQ(state.Sgroup2Path, base + QStringLiteral("/Tgroup1/Sgroup2"));
            EXPECT_EQ(state.Level2048Href, base);
            EXPECT_EQ(state.Level1024Href, base + QStringLiteral("/Tgroup1"));
        }
        // West is kept as its world-file text and south as a number: 50 - 0.25 = 49.75 for 1024,
        // and 50 - 0.5 = 49.5 for 2048.
        EXPECT_EQ(state.BoundsWest.toString(), QStringLiteral("10"));
        EXPECT_EQ(state.BoundsNorth, 50);
        EXPECT_EQ(state.BoundsSouth.toDouble(), 50 - 0.000244140625 * (id == TileClass::Size1024 ? 1024 : 2048));
    }
}

TEST(KmlRunModes, SingleImageRunNeedsATileInTheFileList)
{
    QTemporaryDir tmp;
    const QString proj = tmp.path() + QStringLiteral("/p");
    WriteBytes(proj + QStringLiteral("/photo.jpg"), QByteArray());
    WriteBytes(proj + QStringLiteral("/photo.jgw"), World(QStringLiteral("10"), QStringLiteral("50")));
    MakePyramidFolders(proj + QStringLiteral("/photo"), TileClass::Size2048);
    QDir().mkpath(tmp.path() + QStringLiteral("/empty"));
    KmlRunRequest s;
    s.tileClass = TileClass::Size2048;
    s.SingleImageMode = 1;
    s.projdir = proj;
    s.imagename = QStringLiteral("photo");
    s.Projectimage = proj + QStringLiteral("/photo.jpg");
    // fileListFolder names an empty folder, so the run finds no source tile even though the
    // project image exists, and nothing is written.
    s.fileListFolder = tmp.path() + QStringLiteral("/empty");
    const KmlWriteResult r = WriteSuperOverlay(s);
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.messages, QStringList({QStringLiteral("There is no source tile in the folder ") + s.fileListFolder
                                       + QStringLiteral(". No KML file was written.")}));
    EXPECT_EQ(r.statusText, QStringLiteral("..."));
    EXPECT_FALSE(QFileInfo::exists(proj + QStringLiteral("/photo.kml")));
    EXPECT_TRUE(KmlFilesUnder(proj).isEmpty());
}

TEST(KmlRunModes, The4096ClassTestsTheProjectFieldsNotSingleImageMode)
{
    QTemporaryDir tmp;
    const QString proj = tmp.path() + QStringLiteral("/p");
    WriteBytes(proj + QStringLiteral("/big.png"), QByteArray());
    WriteBytes(proj + QStringLiteral("/big.pgw"), World(QStringLiteral("10"), QStringLiteral("50")));
    MakePyramidFolders(proj + QStringLiteral("/big"), TileClass::Size4096);
    KmlRunRequest s;
    s.tileClass = TileClass::Size4096;
    s.SingleImageMode = 0; // not read by this class
    s.projdir = proj;
    s.imagename = QStringLiteral("big");
    s.Projectimage = proj + QStringLiteral("/big.png");
    // No tiles folder is named, so the run works on the project image even with SingleImageMode 0.
    KmlWriteResult r = WriteSuperOverlay(s);
    ASSERT_TRUE(r.written) << r.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.rootPath, proj + QStringLiteral("/big.kml"));
    // For 4096 the image folder is the 4096 level, and its Tgroup2 is both the 2048 path and the
    // 2048 href.
    EXPECT_EQ(r.fields.Level4096Path, proj + QStringLiteral("/big"));
    EXPECT_EQ(r.fields.Level2048Path, proj + QStringLiteral("/big/Tgroup2"));
    EXPECT_EQ(r.fields.Level2048Href, proj + QStringLiteral("/big/Tgroup2"));
    // The level-5 node file of digits 4,4,4,4 lies in Tgroup1/Sgroup2/kml.
    EXPECT_TRUE(QFileInfo::exists(proj + QStringLiteral("/big/Tgroup1/Sgroup2/kml/big_4_4_4_4.kml")));

    // With a tiles folder named, the same project runs over that folder even
    // with SingleImageMode set.
    TilesFolder t(TileClass::Size4096);
    t.addTile(QStringLiteral("a.jpg"), QStringLiteral("a.jgw"), World(QStringLiteral("20"), QStringLiteral("40")), false);
    s.SingleImageMode = 1;
    s.tilesdirr = t.folder;
    s.projname = QStringLiteral("proj");
    s.levelPath = t.folder;
    // With tilesdirr set, the root moves to the tiles folder's proj.kml. The link still takes its
    // name from imagename, while the 4096 class's level-1 node file in Tgroup2/kml takes its name
    // from the tile a.
    r = WriteSuperOverlay(s);
    ASSERT_TRUE(r.written) << r.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.rootPath, t.root());
    EXPECT_TRUE(Text(r.rootPath).contains(QStringLiteral("    <name>big0</name>")));
    EXPECT_TRUE(QFileInfo::exists(t.folder + QStringLiteral("/Tgroup2/kml/a.kml")));
}

TEST(KmlRunModes, FolderListRunWritesTheNumberedRootInTheListedFolder)
{
    TilesFolder a(TileClass::Size1024, QStringLiteral("a")), b(TileClass::Size1024, QStringLiteral("b"));
    b.addTile(QStringLiteral("x.gif"), QStringLiteral("x.gfw"), World(QStringLiteral("1"), QStringLiteral("2")));
    KmlRunRequest s;
    s.tileClass = TileClass::Size1024;
    s.Check2 = true;
    // b is listed with a trailing slash, and the root path below shows that slash is not doubled.
    s.List2 = {a.folder, b.folder + QLatin1Char('/')};
    // tilescount picks an entry of List2 from 0: "1" is b. The root is named projname plus that
    // number, proj1.kml.
    s.tilescount = QStringLiteral("1");
    s.projname = QStringLiteral("proj");
    s.levelPath = QStringLiteral("/not/used");
    // With Check3 off the root is not to be opened; levelPath is not used in this mode.
    s.Check3 = false;
    const KmlWriteResult r = WriteSuperOverlay(s);
    ASSERT_TRUE(r.written) << r.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.rootPath, b.folder + QStringLiteral("/proj1.kml"));
    EXPECT_EQ(r.fields.Level1024Path, b.folder);
    EXPECT_FALSE(r.openRoot);
    EXPECT_TRUE(QFileInfo::exists(b.folder + QStringLiteral("/kml/x_2.kml")));

    // There is no entry 2 in a two-entry list, so the run is refused before anything is written.
    s.tilescount = QStringLiteral("2");
    const KmlWriteResult bad = WriteSuperOverlay(s);
    EXPECT_FALSE(bad.written);
    EXPECT_EQ(bad.messages,
              QStringList({QStringLiteral("The list of tiles folders has no entry 2. No KML file was written.")}));
}

TEST(KmlRunModes, FolderRunTakesEveryListedTileAndJoinsTheirBounds)
{
    TilesFolder t(TileClass::Size1024);
    // Listed without regard to case; base names cut at the first "." + ext.
    t.addTile(QStringLiteral("b.JPG"), QStringLiteral("b.jgw"), World(QStringLiteral("-117.25"), QStringLiteral("34.5")));
    // Extensions of tiles and world files match in any case; A has no pyramid images, yet its node
    // files are still written.
    t.addTile(QStringLiteral("A.jpg.jpg"), QStringLiteral("A.JGW"), World(QStringLiteral("-117"), QStringLiteral("34.5")), false);
    t.addTile(QStringLiteral("c.tif"), QStringLiteral("c.tfw"), World(QStringLiteral("-117.25"), QStringLiteral("34.25")), false);
    WriteBytes(t.folder + QStringLiteral("/notes.txt"), "not a tile");
    WriteBytes(t.folder + QStringLiteral("/.hidden.jpg"), QByteArray());
    KmlRunRequest s = t.request();
    // With no imagename the document name is empty and the links are named by their index alone.
    s.imagename = QString(); // folder runs may have none
    const KmlWriteResult r = WriteSuperOverlay(s);
    ASSERT_TRUE(r.written) << r.messages.join(QLatin1Char('\n')).toStdString();
    // Three tiles are read: notes.txt and .hidden.jpg do not count.
    EXPECT_EQ(r.tilesRead, 3);
    const QString root = Text(t.root());
    EXPECT_TRUE(root.contains(QStringLiteral("    <name></name>\r\n")));
    // Links named by position alone, in list order A, b, c.
    const qsizetype a0 = root.indexOf(QStringLiteral("    <name>0</name>\r\n"));
    const qsizetype b1 = root.indexOf(QStringLiteral("    <name>1</name>\r\n"));
    const qsizetype c2 = root.indexOf(QStringLiteral("    <name>2</name>\r\n"));
    ASSERT_TRUE(a0 > 0 && b1 > a0 && c2 > b1);
    EXPECT_TRUE(root.mid(a0, b1 - a0).contains(QStringLiteral("/kml/A.kml</href>")));
    EXPECT_TRUE(root.mid(b1, c2 - b1).contains(QStringLiteral("/kml/b.kml</href>")));
    // The union: west of the westernmost tile (its text; ties keep the first
    // in list order), south of the lowest, east of the easternmost.
    EXPECT_TRUE(root.contains(QStringLiteral("            <north>34.5</north>\r\n        <south>34</south>\r\n"
                                             "        <east>-116.75</east>\r\n        <west>-117.25</west>\r\n")));
    EXPECT_EQ(r.bounds.west, -117.25);
    EXPECT_EQ(r.bounds.tiles, 3);
    EXPECT_TRUE(QFileInfo::exists(t.folder + QStringLiteral("/Tgroup1/Sgroup1/kml/A_4_4.kml")));
}

// ---------------------------------------------------------------------------
// Hrefs.

TEST(KmlHrefs, WebFormWithOrWithoutFinalSlashGivesTheSameFiles)
{
    for (const TileClass id : {TileClass::Size1024, TileClass::Size2048, TileClass::Size4096}) {
        TilesFolder t(id);
        t.addTile(QStringLiteral("t.jpg"), QStringLiteral("t.jgw"), World(QStringLiteral("10"), QStringLiteral("50")));
        KmlRunRequest s = t.request();
        // Check1 with Text11 makes the hrefs start with the server URL instead of local paths.
        s.Check1 = true;
        s.Text11 = QStringLiteral("http://host/a&b/");
        ASSERT_TRUE(WriteSuperOverlay(s).written);
        std::map<QString, QByteArray> first;
        // A snapshot of every KML file from the run with the trailing slash.
        for (const QString& f : KmlFilesUnder(t.folder))
            first[f] = ReadBytes(f);
        s.Text11 = QStringLiteral("http://host/a&b");
        const KmlWriteResult r = WriteSuperOverlay(s);
        ASSERT_TRUE(r.written);
        for (const QString& f : KmlFilesUnder(t.folder))
            EXPECT_EQ(ReadBytes(f), first[f]) << f.toStdString();
        const QString root = Text(t.root());
        const QString level1 = id == TileClass::Size4096 ? QStringLiteral("Tgroup2/") : QString();
        // The & of the URL is written as &amp;, and the 4096 class's level-1 node files lie under
        // Tgroup2.
        EXPECT_TRUE(root.contains(QStringLiteral("<href>http://host/a&amp;b/") + level1 + QStringLiteral("kml/t.kml</href>")))
            << root.toStdString();
        EXPECT_FALSE(root.contains(QStringLiteral("//kml")));
        // The level-2 node file is found through the class table's nodeFolder, so the same check
        // fits all three classes.
        const QString l2 = Text(PyramidFolderPath(t.folder, KmlClassFor(id).level(2).nodeFolder) + QStringLiteral("/kml/t_2.kml"));
        const char* l2Image = id == TileClass::Size1024 ? "Tgroup1/Sgroup1" : id == TileClass::Size2048 ? "Tgroup1/Sgroup1" : "Tgroup2";
        const char* l3Link = id == TileClass::Size1024 ? "Tgroup1/Sgroup1" : id == TileClass::Size2048 ? "Tgroup1/Sgroup1" : "Tgroup1";
        // The image and the level-3 link of a level-2 file lie in folders that depend on the
        // class, as l2Image and l3Link list.
        EXPECT_TRUE(l2.contains(QStringLiteral("<href>http://host/a&amp;b/%1/t_1.JPG</href>").arg(QLatin1String(l2Image))));
        EXPECT_TRUE(l2.contains(QStringLiteral("<href>http://host/a&amp;b/%1/kml/t_2_3.kml</href>").arg(QLatin1String(l3Link))));
        if (id == TileClass::Size2048) {
            // The stored hrefs keep & unescaped and carry no trailing slash.
            EXPECT_EQ(r.fields.Level2048Href, QStringLiteral("http://host/a&b"));
            EXPECT_EQ(r.fields.Sgroup2Href, QStringLiteral("http://host/a&b/Tgroup1/Sgroup2"));
        }
    }
}

TEST(KmlHrefs, EmptyServerUrlKeepsLocalPaths)
{
    TilesFolder t(TileClass::Size2048);
    t.addTile(QStringLiteral("t.jpg"), QStringLiteral("t.jgw"), World(QStringLiteral("10"), QStringLiteral("50")));
    KmlRunRequest s = t.request();
    // Check1 is on but the URL is empty, so the hrefs stay local paths.
    s.Check1 = true;
    s.Text11 = QString();
    ASSERT_TRUE(WriteSuperOverlay(s).written);
    EXPECT_TRUE(Text(t.root()).contains(QStringLiteral("<href>") + t.folder + QStringLiteral("/kml/t.kml</href>")));
}

// The pyramid's format first: a PNG beside it is an earlier run's.
TEST(KmlHrefs, PyramidFormatFirstThenPngWithTheNameAsOnDisk)
{
    TilesFolder t(TileClass::Size1024);
    // Without generated images, each pyramid image below is laid by hand in the folder where this
    // class keeps them.
    t.addTile(QStringLiteral("t.jpg"), QStringLiteral("t.jgw"), World(QStringLiteral("10"), QStringLiteral("50")), false);
    const QString s1 = t.folder + QStringLiteral("/Tgroup1/Sgroup1/");
    WriteBytes(s1 + QStringLiteral("t.JPG"), QByteArray());
    WriteBytes(s1 + QStringLiteral("t.png"), QByteArray()); // both: the pyramid's format is named
    WriteBytes(s1 + QStringLiteral("t_0.jpg"), QByteArray()); // case differs from "JPG"
    WriteBytes(s1 + QStringLiteral("t_1.PNG"), QByteArray());
    // t_2 and t_3 have no image.
    ASSERT_TRUE(WriteSuperOverlay(t.request()).written);
    const QString kml = t.folder + QStringLiteral("/kml/");
    // Tgroup1.txt names JPG, so t.JPG wins over t.png.
    EXPECT_TRUE(Text(kml + QStringLiteral("t.kml")).contains(QStringLiteral("<href>") + s1 + QStringLiteral("t.JPG</href>")));
    EXPECT_FALSE(Text(kml + QStringLiteral("t.kml")).contains(QStringLiteral("t.png")));
    // The node file t_1.kml shows image t_0 and t_2.kml shows t_1. The lower-case .jpg is still
    // found, and the href keeps the spelling on disk; t_1 has only a PNG, which is then used.
    EXPECT_TRUE(Text(kml + QStringLiteral("t_1.kml")).contains(QStringLiteral("<href>") + s1 + QStringLiteral("t_0.jpg</href>")));
    EXPECT_TRUE(Text(kml + QStringLiteral("t_2.kml")).contains(QStringLiteral("<href>") + s1 + QStringLiteral("t_1.PNG</href>")));
    const QString noImage = Text(kml + QStringLiteral("t_3.kml"));
    // Without its image, the node file loses its GroundOverlay but keeps its four child links.
    EXPECT_FALSE(noImage.contains(QStringLiteral("GroundOverlay")));
    EXPECT_EQ(noImage.count(QStringLiteral("<NetworkLink>")), 4); // links are written all the same
    EXPECT_TRUE(noImage.endsWith(QStringLiteral("<name>t_2</name>\r\n</Document>\r\n</kml>\r\n")));
}

// ---------------------------------------------------------------------------
// Refusals: nothing is written and the previous root stays as it was.

struct Refusal {
    const char* name;
    // Makes the fault in a folder that already holds good.jpg and its world file.
    std::function<void(TilesFolder&)> arrange;
    // The one message the run must return for that fault.
    std::function<QString(const TilesFolder&)> message;
    // The status text the run must end with; for a missing world file it stays at the starting
    // status.
    const char* status;
};

class KmlRefusal : public ::testing::TestWithParam<int> {};

// The message for a tile whose world-file numbers cannot be latitude and longitude.
const QString kWgs = QStringLiteral(
    "There are images not using 'WGS84 Datum Projection'. Google Earth requires a raster in TIFF, JPEG, or PNG "
    "format with a WGS84 Lat/Lon Coordinate Reference System (WGS84 Geographic). If you are using some "
    "projection other than Lat/Lon Google Earth will not be able to display your image correctly!");

const Refusal kRefusals[] = {
    {"MissingWorldFile",
     [](TilesFolder& t) { t.addTile(QStringLiteral("m.jpg"), QString(), {}); },
     [](const TilesFolder& t) {
         return QStringLiteral("The Reference Worldfile ") + t.folder
             + QStringLiteral("/m.jgw does not exits. ZMR cannot continue unless all the tiles have their "
                              "associated worldfiles! ZMr will now stop the conversion!");
     },
     "Generating kml files..."},
    {"FirstTileOutsideWgs84",
     // Not only the last tile is tested.
     [](TilesFolder& t) {
         // a.jpg comes before good.jpg in list order, so the tile that fails is not the last one;
         // 500000 and 4100000 lie far outside any degree range.
         t.addTile(QStringLiteral("a.jpg"), QStringLiteral("a.jgw"), World(QStringLiteral("500000"), QStringLiteral("4100000")));
     },
     [](const TilesFolder&) { return kWgs; },
     "Transformatiom was not complete due to Error is Image Projection..."},
    {"FourLineWorldFile",
     [](TilesFolder& t) {
         // Only four numbers, each followed by CRLF.
         t.addTile(QStringLiteral("f.jpg"), QStringLiteral("f.jgw"), "0.1\r\n0\r\n0\r\n-0.1\r\n");
     },
     [](const TilesFolder& t) {
         return QStringLiteral("The Reference Worldfile ") + t.folder
             + QStringLiteral("/f.jgw cannot be used: it holds only 4 of its six numbers. A worldfile holds six "
                              "numbers, one per line. No KML file was written.");
     },
     "..."},
    {"MissingTgroup1Txt",
     [](TilesFolder& t) { QFile::remove(t.folder + QStringLiteral("/Tgroup1.txt")); },
     [](const TilesFolder& t) {
         return QStringLiteral("The file ") + t.folder
             + QStringLiteral("/Tgroup1.txt does not exist. It names the image format of the tile pyramid: cut "
                              "the tiles again before writing the KML files. No KML file was written.");
     },
     "..."},
    {"EmptyTgroup1Txt",
     [](TilesFolder& t) { WriteBytes(t.folder + QStringLiteral("/Tgroup1.txt"), "  \r\n"); },
     [](const TilesFolder& t) {
         return QStringLiteral("The file ") + t.folder
             + QStringLiteral("/Tgroup1.txt does not name the image format of the tile pyramid. No KML file was "
                              "written.");
     },
     "..."},
    {"MissingKmlFolder",
     [](TilesFolder& t) { QDir(t.folder + QStringLiteral("/Tgroup1/Sgroup2/kml")).removeRecursively(); },
     [](const TilesFolder& t) {
         return QStringLiteral("The folder ") + t.folder
             + QStringLiteral("/Tgroup1/Sgroup2/kml does not exist. No KML file was written.");
     },
     "..."},
    {"NoSourceTile",
     [](TilesFolder& t) {
         // Removing every .jpg removes the only tile; its world file stays behind.
         for (const QString& f : QDir(t.folder).entryList({QStringLiteral("*.jpg")}, QDir::Files))
             QFile::remove(t.folder + QLatin1Char('/') + f);
     },
     [](const TilesFolder& t) {
         return QStringLiteral("There is no source tile in the folder ") + t.folder
             + QStringLiteral(". No KML file was written.");
     },
     "..."},
};

TEST_P(KmlRefusal, NothingWrittenAndThePreviousRootKept)
{
    const Refusal& c = kRefusals[GetParam()];
    TilesFolder t(TileClass::Size2048);
    // The good tile has no pyramid images; each refusal comes before images could matter.
    t.addTile(QStringLiteral("good.jpg"), QStringLiteral("good.jgw"), World(QStringLiteral("10"), QStringLiteral("50")), false);
    c.arrange(t);
    // A root written beforehand must keep these exact bytes.
    WriteBytes(t.root(), "previous root");
    const KmlWriteResult r = WriteSuperOverlay(t.request());
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.messages, QStringList({c.message(t)}));
    EXPECT_EQ(r.statusText, QString::fromLatin1(c.status));
    EXPECT_EQ(ReadBytes(t.root()), QByteArray("previous root"));
    // No KML file but the old root may exist afterwards.
    EXPECT_EQ(KmlFilesUnder(t.folder), QStringList({t.root()}));
    // A refused run reports bounds over zero tiles.
    EXPECT_EQ(r.bounds.tiles, 0); // a stopped run leaves the neutral union
    EXPECT_FALSE(r.openRoot);
}

INSTANTIATE_TEST_SUITE_P(Cases, KmlRefusal, ::testing::Range(0, int(std::size(kRefusals))),
                         [](const auto& info) { return std::string(kRefusals[info.param].name); });

TEST(KmlRefusal, NoPathIsBuiltFromAnEmptyFolder)
{
    TilesFolder t(TileClass::Size2048);
    t.addTile(QStringLiteral("t.jpg"), QStringLiteral("t.jgw"), World(QStringLiteral("10"), QStringLiteral("50")), false);
    const QString noFolder = QStringLiteral("No folder is chosen for the tiles or the KML files. No KML file was written.");
    KmlRunRequest s = t.request();
    s.tilesdirr.clear(); // the root would be "/proj.kml"
    KmlWriteResult r = WriteSuperOverlay(s);
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.messages, QStringList({noFolder}));
    s = t.request();
    s.SingleImageMode = 1; // a single-image run without its project image
    r = WriteSuperOverlay(s);
    EXPECT_EQ(r.messages, QStringList({noFolder}));
    s = t.request();
    // A tiles folder that does not exist is named in the refusal by its full path.
    s.tilesdirr = t.folder + QStringLiteral("/gone");
    r = WriteSuperOverlay(s);
    EXPECT_EQ(r.messages, QStringList({QStringLiteral("The folder ") + s.tilesdirr
                                       + QStringLiteral(" does not exist. No KML file was written.")}));
    // None of the three refusals writes any KML file.
    EXPECT_EQ(KmlFilesUnder(t.folder), QStringList());
}

TEST(KmlRefusal, AWriteThatFailsMidwayLeavesThePreviousRoot)
{
    TilesFolder t(TileClass::Size1024);
    t.addTile(QStringLiteral("t.jpg"), QStringLiteral("t.jgw"), World(QStringLiteral("10"), QStringLiteral("50")));
    // A folder where a level-3 node file belongs makes that write fail.
    const QString blocked = t.folder + QStringLiteral("/Tgroup1/Sgroup1/kml/t_2_2.kml");
    // A folder, with a child inside, occupies the path of the level-3 node file t_2_2.kml.
    QDir().mkpath(blocked + QStringLiteral("/x"));
    WriteBytes(t.root(), "previous root");
    const KmlWriteResult r = WriteSuperOverlay(t.request());
    EXPECT_FALSE(r.written);
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_TRUE(r.messages[0].startsWith(QStringLiteral("The file ") + blocked + QStringLiteral(" could not be written: ")))
        << r.messages[0].toStdString();
    EXPECT_EQ(r.statusText, QStringLiteral("..."));
    EXPECT_EQ(ReadBytes(t.root()), QByteArray("previous root"));
}

// ---------------------------------------------------------------------------
// A disk that fails under the writer: the first file it cannot write ends the
// run with that file's name and the system's reason; no empty or broken KML
// file stays behind, and the root is published only whole.

QString NoSpace()
{
    // The system's own text for ENOSPC, decoded from the local 8-bit encoding, so the expected
    // message matches whatever the C library reports.
    return QString::fromLocal8Bit(std::strerror(ENOSPC));
}

QString WriteFailedMessage(const QString& file)
{
    // The full message for a write that fails for lack of room.
    return QStringLiteral("The file ") + file + QStringLiteral(" could not be written: ") + NoSpace()
        + QStringLiteral(". The KML files are not complete; the root KML file was left as it was.");
}

// Every KML file under the folder but the root is whole, and nothing but the
// root is named like it (no temporary copy left).
void ExpectNodeFilesWhole(const QString& folder, const QString& root)
{
    for (const QString& file : KmlFilesUnder(folder)) {
        if (file == root)
            continue;
        SCOPED_TRACE(file.toStdString());
        // Each node file must be non-empty and must parse as KML.
        EXPECT_GT(QFileInfo(file).size(), 0);
        const KmlFile k = ParseKml(file);
        EXPECT_TRUE(k.ok) << k.error.toStdString();
    }
    const QString rootName = QFileInfo(root).fileName();
    // Listing the names that start with the root's name, hidden ones included, must give the root
    // alone, with no copy of it under a longer name.
    EXPECT_EQ(QDir(folder).entryList({rootName + QLatin1Char('*')}, QDir::Files | QDir::Hidden), QStringList({rootName}));
}

// The node files are written under hidden names and take their places
// together: one that cannot (a folder stands under its name) takes the whole
// run back, and the earlier tree keeps every byte.
TEST(KmlDiskFaults, ANodeFileThatCannotTakeItsPlaceTakesTheRunBack)
{
    TilesFolder t(TileClass::Size2048);
    t.addTile(QStringLiteral("t.jpg"), QStringLiteral("t.jgw"), World(QStringLiteral("10"), QStringLiteral("50")));
    // The first run must succeed, so a complete earlier tree exists.
    ASSERT_TRUE(WriteSuperOverlay(t.request()).written);
    const QString blocked = t.folder + QStringLiteral("/Tgroup1/Sgroup1/kml/t_2_3.kml");
    ASSERT_TRUE(QFile::remove(blocked));
    // An empty folder now stands where the node file t_2_3.kml was.
    ASSERT_TRUE(QDir().mkdir(blocked));
    // The tile has moved: every node file would change.
    t.addTile(QStringLiteral("t.jpg"), QStringLiteral("t.jgw"), World(QStringLiteral("10.5"), QStringLiteral("50")));
    // Hashes of every file, taken before the failing run, to compare afterwards.
    const QMap<QString, QByteArray> before = FileHashes(t.folder);

    const KmlWriteResult r = WriteSuperOverlay(t.request());
    EXPECT_FALSE(r.written);
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_TRUE(r.messages[0].startsWith(QStringLiteral("The file ") + blocked + QStringLiteral(" could not be written: ")))
        << r.messages[0].toStdString();
    EXPECT_EQ(r.statusText, QStringLiteral("..."));
    // All 85 node files of the class were written before the one that could not take its place was
    // found.
    EXPECT_EQ(r.nodeFilesWritten, 85);
    ExpectKept(before, t.folder);
    // No file was added, so no hidden copy is left behind.
    EXPECT_EQ(FileHashes(t.folder).size(), before.size());
}

// Node files are written under hidden names first: a disk that fills while
// they are written leaves none of them, and the earlier root as it was.
TEST(KmlDiskFaults, ADiskThatFillsMidwayLeavesNoBrokenFile)
{
    // A 1 MiB disk; the test is skipped with the reason when one cannot be mounted here.
    SmallDisk disk(1 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    TilesFolder t(TileClass::Size2048, QStringLiteral("tiles"), disk.path());
    t.addTile(QStringLiteral("t.jpg"), QStringLiteral("t.jgw"), World(QStringLiteral("10"), QStringLiteral("50")));
    WriteBytes(t.root(), "previous root");
    // Room for some of the 85 node files only.
    ASSERT_TRUE(disk.fill(40 * 4096));
    const QMap<QString, QByteArray> before = FileHashes(t.folder);

    const KmlWriteResult r = WriteSuperOverlay(t.request());
    EXPECT_FALSE(r.written);
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_GT(r.nodeFilesWritten, 0);
    EXPECT_LT(r.nodeFilesWritten, 85);
    // 9 is the length of "The file ", so the failed path is the text between it and " could not".
    const QString failed = r.messages[0].mid(9, r.messages[0].indexOf(QStringLiteral(" could not")) - 9);
    EXPECT_TRUE(failed.startsWith(t.folder) && failed.endsWith(QStringLiteral(".kml"))) << failed.toStdString();
    EXPECT_EQ(r.messages[0], WriteFailedMessage(failed));
    ExpectKept(before, t.folder);
    // Only the previous root remains as a KML file.
    EXPECT_EQ(KmlFilesUnder(t.folder), QStringList{t.root()});
}

// Run again on a full disk, the writer finds no room for the new node
// files: the earlier tree, root and node files, keeps every byte.
TEST(KmlDiskFaults, AFullDiskKeepsTheEarlierTreeWhole)
{
    SmallDisk disk(1 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    TilesFolder t(TileClass::Size2048, QStringLiteral("tiles"), disk.path());
    t.addTile(QStringLiteral("t.jpg"), QStringLiteral("t.jgw"), World(QStringLiteral("10"), QStringLiteral("50")));
    ASSERT_TRUE(WriteSuperOverlay(t.request()).written);
    // With no argument, fill leaves the disk full, so the new node files have no room.
    ASSERT_TRUE(disk.fill());
    const QMap<QString, QByteArray> before = FileHashes(t.folder);

    const KmlWriteResult r = WriteSuperOverlay(t.request());
    EXPECT_FALSE(r.written);
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_TRUE(r.messages[0].endsWith(NoSpace() + QStringLiteral(
                                                       ". The KML files are not complete; the root KML file was left as it was.")))
        << r.messages[0].toStdString();
    ExpectKept(before, t.folder);
    ExpectNodeFilesWhole(t.folder, t.root());
}

TEST(KmlWorldFileTool, MissingTfwAsksForItOnceOnly)
{
    TilesFolder t(TileClass::Size1024);
    // The GeoTIFF g.tif has no world file but does get pyramid images.
    t.addTile(QStringLiteral("g.tif"), QString(), {});
    t.addTile(QStringLiteral("j.jpg"), QStringLiteral("j.jgw"), World(QStringLiteral("10"), QStringLiteral("50")));
    std::vector<std::pair<QString, QString>> calls;
    KmlRunHooks hooks;
    // The hook records its arguments and writes g.tfw, with west 10.25, the way the world-file
    // tool would.
    hooks.makeWorldFile = [&](const QString& folder, const QString& file) {
        calls.emplace_back(folder, file);
        WriteBytes(folder + QStringLiteral("/g.tfw"), World(QStringLiteral("10.25"), QStringLiteral("50")));
    };
    KmlWriteResult r = WriteSuperOverlay(t.request(), hooks);
    ASSERT_TRUE(r.written) << r.messages.join(QLatin1Char('\n')).toStdString();
    // j.jpg already has its world file, so only g.tif is asked for, and only once.
    ASSERT_EQ(calls.size(), 1u); // only the GeoTIFF, only once
    EXPECT_EQ(calls[0].first, t.folder);
    EXPECT_EQ(calls[0].second, QStringLiteral("g.tif"));

    // A tool that writes nothing: the world-file message after one try.
    QFile::remove(t.folder + QStringLiteral("/g.tfw"));
    calls.clear();
    // This hook writes nothing, so after its single call the run stops with the missing-world-file
    // message.
    hooks.makeWorldFile = [&](const QString& folder, const QString& file) { calls.emplace_back(folder, file); };
    r = WriteSuperOverlay(t.request(), hooks);
    EXPECT_FALSE(r.written);
    EXPECT_EQ(calls.size(), 1u);
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_TRUE(r.messages[0].startsWith(QStringLiteral("The Reference Worldfile ") + t.folder + QStringLiteral("/g.tfw does not exits.")));
}

// ---------------------------------------------------------------------------
// Text: escaping, encoding and numbers.

TEST(KmlText, NamesAndPathsAreEscapedAndUtf8)
{
    // The folder name holds XML special characters and a non-ASCII letter.
    TilesFolder t(TileClass::Size1024, QStringLiteral("R&D <maps> ü"));
    t.addTile(QStringLiteral("A&B ü.jpg"), QStringLiteral("A&B ü.jgw"), World(QStringLiteral("10"), QStringLiteral("50")));
    KmlRunRequest s = t.request();
    s.imagename = QStringLiteral("A&B ü");
    ASSERT_TRUE(WriteSuperOverlay(s).written);
    const QByteArray root = ReadBytes(t.root());
    // Raw bytes are compared, so both the escaping and the UTF-8 encoding are checked.
    EXPECT_TRUE(root.contains("    <name>A&amp;B \xc3\xbc</name>\r\n"));
    EXPECT_TRUE(root.contains("/R&amp;D &lt;maps&gt; \xc3\xbc/kml/A&amp;B \xc3\xbc.kml</href>"));
    // xmllint --noout parses every KML file and exits with 0 only if all are well-formed; it must
    // be on PATH, and the check waits up to 60 seconds.
    QStringList args{QStringLiteral("--noout")};
    args << KmlFilesUnder(t.folder);
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), args);
    ASSERT_TRUE(lint.waitForFinished(60000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
}

// Every number in every file: "." decimals, no exponent, no "-0".
void ExpectPlainNumbers(const QString& folder)
{
    // Captures the text of every edge element, whatever its indentation.
    static const QRegularExpression edge(QStringLiteral("<(north|south|east|west)>([^<]*)</"));
    for (const QString& f : KmlFilesUnder(folder)) {
        const QString text = Text(f);
        for (auto it = edge.globalMatch(text); it.hasNext();) {
            const QString v = it.next().captured(2).trimmed();
            EXPECT_FALSE(v.contains(QLatin1Char('e')) || v.contains(QLatin1Char('E')) || v.contains(QLatin1Char(',')))
                << f.toStdString() << ": " << v.toStdString();
            // A value of -0 would show float noise below zero.
            EXPECT_NE(v, QStringLiteral("-0")) << f.toStdString();
        }
    }
}

TEST(KmlNumbers, TileAtZeroAcrossTheMeridianPrintsZeroNotFloatNoise)
{
    TilesFolder t(TileClass::Size2048);
    // North edge on the equator; west -0.001 and east 0.000999999999999181:
    // the midpoint of the two is -4.1e-16, float noise that prints as 0.
    const QString px = QStringLiteral("0.0000009765624999996");
    // West -0.001 and north 0, with a 2048-pixel tile of that px: south is 0 - 2048 × px and east
    // is -0.001 + 2048 × px, each a shade short of 0.002 and 0.001 in size.
    t.addTile(QStringLiteral("m.jpg"), QStringLiteral("m.jgw"),
              WorldFileBytes({px, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("-") + px,
                              QStringLiteral("-0.001"), QStringLiteral("0")}));
    ASSERT_TRUE(WriteSuperOverlay(t.request()).written);
    ExpectPlainNumbers(t.folder);
    const QString l1 = Text(t.folder + QStringLiteral("/kml/m.kml"));
    EXPECT_TRUE(l1.contains(QStringLiteral("<north>0</north>\r\n<south>-0.001999999999999</south>\r\n"
                                           "<east>0.000999999999999</east>\r\n<west>-0.001</west>\r\n")))
        << l1.toStdString();
    // Quadrant 1 ends at the midpoints: south -0.001 and east 0.
    EXPECT_TRUE(l1.contains(QStringLiteral("<name>m_1</name>\r\n    <Region>\r\n   <LatLonAltBox>\r\n<north>0</north>\r\n"
                                           "<south>-0.001</south>\r\n<east>0</east>\r\n<west>-0.001</west>\r\n")))
        << l1.toStdString();
    const QString root = Text(t.root());
    EXPECT_TRUE(root.contains(QStringLiteral("            <north>0</north>\r\n")));
}

TEST(KmlNumbers, ComputedValuesUseFifteenSignificantDigits)
{
    TilesFolder t(TileClass::Size1024);
    // 1/3 degree over 1024 pixels: every midpoint is inexact.
    t.addTile(QStringLiteral("t.jpg"), QStringLiteral("t.jgw"),
              World(QStringLiteral("-117.0452"), QStringLiteral("33.1"), QStringLiteral("0.000325520833333333")));
    ASSERT_TRUE(WriteSuperOverlay(t.request()).written);
    ExpectPlainNumbers(t.folder);
    const QString l1 = Text(t.folder + QStringLiteral("/kml/t.kml"));
    // south 33.1 - 1024 x 0.000325520833333333 and east -117.0452 + 1024 x ...
    EXPECT_TRUE(l1.contains(QStringLiteral("<north>33.1</north>\r\n<south>32.7666666666667</south>\r\n"
                                           "<east>-116.711866666667</east>\r\n<west>-117.0452</west>\r\n")))
        << l1.toStdString();
    const QString l3 = Text(t.folder + QStringLiteral("/Tgroup1/Sgroup1/kml/t_1_1.kml"));
    // t_1_1 is the north-west quarter of the north-west quarter, a twelfth of a degree each way:
    // south 33.1 - 0.0833… and east -117.0452 + 0.0833….
    EXPECT_TRUE(l3.contains(QStringLiteral("           <north>33.1</north>\r\n           <south>33.0166666666667</south>\r\n"
                                           "           <east>-116.961866666667</east>\r\n           <west>-117.0452</west>\r\n")))
        << l3.toStdString();
}

// Makes a comma-decimal locale current for LC_NUMERIC (building one in a
// temporary folder when the system has none); restores the old one after.
class CommaLocale {
public:
    CommaLocale()
    {
        // Copied into a string because the pointer setlocale returns may be overwritten by the
        // next setlocale call.
        saved_ = std::setlocale(LC_NUMERIC, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, name)) {
                active_ = true;
                return;
            }
        }
        // If no named locale exists, localedef builds a German UTF-8 locale in the temporary
        // folder. A non-zero result, including a program that cannot start, leaves active_ false.
        if (QProcess::execute(QStringLiteral("localedef"),
                              {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                               dir_.path() + QStringLiteral("/de_DE.UTF-8")})
            != 0)
            return;
        // LOCPATH makes the C library look for locales in the temporary folder.
        qputenv("LOCPATH", QFile::encodeName(dir_.path()));
        active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale()
    {
        // The old locale is restored before dir_ is destroyed after this body, so the built locale
        // is removed only once it is out of use.
        std::setlocale(LC_NUMERIC, saved_.c_str());
        qunsetenv("LOCPATH");
    }
    // Also requires that localeconv report ',' as the decimal point.
    bool active() const { return active_ && std::localeconv()->decimal_point[0] == ','; }

private:
    std::string saved_;
    QTemporaryDir dir_;
    bool active_ = false;
};

TEST(KmlNumbers, ACommaLocaleChangesNoByte)
{
    TilesFolder t(TileClass::Size2048);
    t.addTile(QStringLiteral("t.jpg"), QStringLiteral("t.jgw"),
              World(QStringLiteral("-117.0452"), QStringLiteral("33.1"), QStringLiteral("0.000162760416666667")));
    // The baseline bytes are written under the default numeric locale.
    ASSERT_TRUE(WriteSuperOverlay(t.request()).written);
    std::map<QString, QByteArray> before;
    for (const QString& f : KmlFilesUnder(t.folder))
        before[f] = ReadBytes(f);
    {
        CommaLocale comma;
        if (!comma.active())
            GTEST_SKIP() << "no comma-decimal locale can be made on this machine";
        char probe[16];
        // The probe proves that printf-style formatting now writes a comma.
        std::snprintf(probe, sizeof probe, "%.1f", 2.5);
        ASSERT_STREQ(probe, "2,5"); // the locale is in force
        const KmlWriteResult r = WriteSuperOverlay(t.request());
        ASSERT_TRUE(r.written) << r.messages.join(QLatin1Char('\n')).toStdString();
        // An exact match shows that world-file numbers are read the same under the comma locale:
        // -117.0452 + 2048 × px.
        EXPECT_EQ(r.bounds.east, -117.0452 + 2048 * 0.000162760416666667);
    }
    // Back in the old locale, every file must match the baseline byte for byte.
    for (const QString& f : KmlFilesUnder(t.folder))
        EXPECT_EQ(ReadBytes(f), before[f]) << f.toStdString();
    ExpectPlainNumbers(t.folder);
}

} // namespace
} // namespace zr
