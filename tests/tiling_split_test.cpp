// The three cutters on generated squares: folders, markers, every image at
// its path and the right way round, progress texts and the fields handed back.
#include "tiling_fixture.h"

#include "platform/TextFile.h"
#include "shell/ProjectState.h"
#include "tiling/gui/SplitFields.h"

#include <QTemporaryDir>

namespace zr {
namespace {

using namespace zr::test;

// Takes the list by value so only the copy is sorted. QStringList::sort is case-sensitive by
// default, so upper-case names come first: "Tgroup1" sorts before "kml", and the expected folder
// lists below are written in that order.
QStringList Sorted(QStringList l)
{
    l.sort();
    return l;
}

// Joins with newlines so that a failed EXPECT_EQ prints both lists one entry per line, which makes
// a missing or extra file easy to spot.
std::string Lines(const QStringList& l)
{
    return l.join('\n').toStdString();
}

// Each test runs once per cut engine, InMemory and ArgumentLists, and both engines must give the
// same folders, file names, status texts and fields.
class Split2048Run : public ::testing::TestWithParam<CutEngine> {};

TEST_P(Split2048Run, SingleImageMakesTheFourLevelPyramid)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath("Area.jpg");
    MakeBlocks(image, 2048);
    const QString base = dir.filePath("Area"); // the image's work folder, made by the cut

    // The flags are class4096, class2048 and class1024, in the order FlagsName reads them, so only
    // the 2048 class is set here. The source comes from the project image and is named "Area", and
    // the pyramid format is JPG.
    SplitRequest request = FolderSpec(base, {SourceOfProjectImage(image, "Area")}, {false, true, false}, "JPG", GetParam());
    request.singleImage = true;
    QStringList shown;
    int yields = 0;
    // The first callback gets each status text as it is shown, and the second is the yield hook.
    // The test needs the shown texts to equal the returned statusTexts exactly, and the yield hook
    // to be called at least once.
    const SplitResult r = Split2048(request, {[&](const QString& t) { shown << t; }, [&] { ++yields; }});

    // The message after << is only built when the assertion fails, so firstFailure() is only
    // dereferenced on a failed run.
    ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
    // The texts are compared character for character, including the trailing space after the dots.
    EXPECT_EQ(Lines(r.statusTexts), "Transforming image 1 of 1 ... ");
    EXPECT_EQ(shown, r.statusTexts);
    EXPECT_GT(yields, 0);
    EXPECT_EQ(int(r.nextWriter), int(KmlWriterChoice::Make2048));
    EXPECT_EQ(r.pyramidFormat.toStdString(), "JPG");
    EXPECT_EQ(r.fileext.toStdString(), "jpg");

    // The fields are read back through a ProjectState in the same way the caller applies them.
    ProjectState state;
    ApplySplitFields(r.fields, state);
    EXPECT_EQ(state.Level1024Path, base + "/Tgroup1");
    EXPECT_EQ(state.Sgroup1Path, base + "/Tgroup1/Sgroup1");
    EXPECT_EQ(state.Sgroup2Path, base + "/Tgroup1/Sgroup2");
    EXPECT_EQ(state.Level2048Name.toStdString(), "Area");
    // A 2048 source reports 1024 as its piece size. The 1024 and 4096 cutters below both report
    // 512.
    EXPECT_EQ(state.PieceSize, 1024);
    EXPECT_FALSE(r.fields.Level2048Path.has_value()); // the caller's

    // Exactly the images and markers: no crop or cache file is left anywhere.
    QStringList expected = ExpectedNames(SizeClass::Class2048, "Area", "JPG");
    // 85 is 1 + 4 + 16 + 64, one image for each tile of the four levels. With the three markers
    // added, the base holds 88 files and nothing else, so a crop or cache file left behind fails
    // the comparison.
    EXPECT_EQ(expected.size(), 85);
    expected << "Tgroup1.txt" << "Tgroup1/Sgroup1/Sgroup1.txt" << "Tgroup1/Sgroup2/Sgroup2.txt";
    EXPECT_EQ(Lines(Names(FilesUnder(base))), Lines(Sorted(expected)));
    // Each index suffix adds one level. Area is level one in Tgroup1, Area_3 is level two and
    // Area_1_2 is level three in Sgroup1, and Area_0_3_1 is level four in Sgroup2.
    for (const char* path : {"Tgroup1/Area.JPG", "Tgroup1/Sgroup1/Area_3.JPG", "Tgroup1/Sgroup1/Area_1_2.JPG",
                             "Tgroup1/Sgroup2/Area_0_3_1.JPG"})
        EXPECT_TRUE(expected.contains(path)) << path;
    for (const char* folder : {"kml", "Tgroup1/Sgroup1/kml", "Tgroup1/Sgroup2/kml"})
        EXPECT_TRUE(QDir(base + "/" + folder).exists()) << folder;

    // Only Tgroup1.txt carries the format name. The other markers hold a single space, and every
    // marker ends in CRLF.
    EXPECT_EQ(FileBytes(base + "/Tgroup1.txt"), QByteArray("JPG\r\n"));
    EXPECT_EQ(FileBytes(base + "/Tgroup1/Sgroup1/Sgroup1.txt"), QByteArray(" \r\n"));
    EXPECT_EQ(FileBytes(base + "/Tgroup1/Sgroup2/Sgroup2.txt"), QByteArray(" \r\n"));

    ExpectPyramidShowsSource(image, SizeClass::Class2048, base, "Area", "JPG", 0.02);
}

// The name generator uses EngineName, so each instance is reported under its engine's name and not
// under an index.
INSTANTIATE_TEST_SUITE_P(Engines, Split2048Run, ::testing::Values(CutEngine::InMemory, CutEngine::ArgumentLists),
                         [](const auto& info) { return EngineName(info.param).toStdString(); });

// With no class flag set, the 2048 cutter still builds the Tgroup1/Sgroup1/Sgroup2 layout and
// still picks the Make2048 writer, but it writes no level-one image.
TEST(Split2048Folder, WithoutTheClassFlagMakesNoLevelOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MakeBlocks(dir.filePath("T.jpg"), 2048);
    const SplitResult r = Split2048(FolderSpec(dir.path(), ListSplitSources(dir.path()), {false, false, false}));
    ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
    QStringList expected = ExpectedNames(SizeClass::Class2048, "T", "JPG", false);
    // 84 is the 85 of a full run less the single level-one image. The source T.jpg stays in the
    // folder beside the output.
    EXPECT_EQ(expected.size(), 84);
    expected << "T.jpg" << "Tgroup1.txt" << "Tgroup1/Sgroup1/Sgroup1.txt" << "Tgroup1/Sgroup2/Sgroup2.txt";
    EXPECT_EQ(Lines(Names(FilesUnder(dir.path()))), Lines(Sorted(expected)));
    EXPECT_EQ(int(r.nextWriter), int(KmlWriterChoice::Make2048));
}

class Split1024Run : public ::testing::TestWithParam<CutEngine> {};

TEST_P(Split1024Run, FolderRunCutsEveryImageIntoSgroup1)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tiles = dir.path();
    MakeBlocks(tiles + "/Scan.JPG", 1024);
    MakeBlocks(tiles + "/West.jpg", 1024);
    // A sidecar .jgw next to Scan.JPG must not be taken as a source or moved. It appears in the
    // final list only as itself.
    ASSERT_TRUE(WriteTextLines(tiles + "/Scan.jgw", {"1", "0", "0", "-1", "10", "50"}));

    const SplitRequest request = FolderSpec(tiles, ListSplitSources(tiles), {false, false, true}, "PNG", GetParam());
    const SplitResult r = Split1024(request);
    ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
    // The sources are cut in name order, Scan before West, and each one gets its own status text.
    EXPECT_EQ(Lines(r.statusTexts), "Transforming image 1 of 2 ... \nTransforming image 2 of 2 ... ");
    EXPECT_EQ(int(r.nextWriter), int(KmlWriterChoice::Make1024));
    // A 1024 run makes no Sgroup2 folder, so both group paths point at Sgroup1.
    EXPECT_EQ(r.fields.Sgroup1Path.value_or(""), tiles + "/Tgroup1/Sgroup1");
    EXPECT_EQ(r.fields.Sgroup2Path.value_or(""), tiles + "/Tgroup1/Sgroup1");
    // The name field ends up holding the last source cut, West.
    EXPECT_EQ(r.fields.Level1024Name.value_or("").toStdString(), "West");
    EXPECT_EQ(r.fields.PieceSize.value_or(0), 512);

    QStringList expected = ExpectedNames(SizeClass::Class1024, "Scan", "PNG")
                           + ExpectedNames(SizeClass::Class1024, "West", "PNG");
    // 42 is 2 × 21, because each 1024 pyramid is 1 + 4 + 16 images.
    EXPECT_EQ(expected.size(), 42);
    expected << "Scan.JPG" << "Scan.jgw" << "West.jpg" << "Tgroup1.txt" << "Tgroup1/Sgroup1/Sgroup1.txt";
    EXPECT_EQ(Lines(Names(FilesUnder(tiles))), Lines(Sorted(expected)));
    EXPECT_TRUE(expected.contains("Tgroup1/Sgroup1/West_2_3.PNG"));
    EXPECT_FALSE(QDir(tiles + "/Tgroup1/Sgroup2").exists());
    EXPECT_TRUE(QDir(tiles + "/kml").exists());
    EXPECT_EQ(FileBytes(tiles + "/Tgroup1.txt"), QByteArray("PNG\r\n"));
    EXPECT_EQ(FileBytes(tiles + "/Tgroup1/Sgroup1/Sgroup1.txt"), QByteArray(" \r\n"));

    ExpectPyramidShowsSource(tiles + "/West.jpg", SizeClass::Class1024, tiles, "West", "PNG", 0.02);
}

// Names and folders with "%" in them come out under their own names.
TEST_P(Split1024Run, PercentInNamesIsKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both the folder and the file name contain "%", and "a%d" also contains the ImageMagick scene
    // pattern. Output must still land under these literal names.
    const QString tiles = dir.filePath("100% done");
    ASSERT_TRUE(QDir().mkdir(tiles));
    MakeBlocks(tiles + "/a%d.jpg", 1024);
    const SplitRequest request = FolderSpec(tiles, ListSplitSources(tiles), {false, false, true}, "TIF", GetParam());
    const SplitResult r = Split1024(request);
    ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
    QStringList expected = ExpectedNames(SizeClass::Class1024, "a%d", "TIF");
    expected << "a%d.jpg" << "Tgroup1.txt" << "Tgroup1/Sgroup1/Sgroup1.txt";
    EXPECT_TRUE(expected.contains("Tgroup1/Sgroup1/a%d_1_0.TIF"));
    EXPECT_EQ(Lines(Names(FilesUnder(tiles))), Lines(Sorted(expected)));
}

// A TIFF that carries a reduced copy of itself as a second page is cut from
// its first page, as any other source.
TEST_P(Split1024Run, TiffWithAReducedPageIsCutFromItsFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tiles = dir.path();
    MakeBlocks(tiles + "/Blocks.jpg", 1024);
    // The parenthesised +clone -resize adds a 512x512 copy as a second page of the TIFF. The JPG
    // is then removed, so the two-page TIFF is the only source.
    ASSERT_TRUE(MagickConvert({tiles + "/Blocks.jpg", "(", "+clone", "-resize", "512x512", ")", tiles + "/Paged.tif"}).ok);
    ASSERT_TRUE(QFile::remove(tiles + "/Blocks.jpg"));
    const SplitRequest request = FolderSpec(tiles, ListSplitSources(tiles), {false, false, true}, "JPG", GetParam());
    const SplitResult r = Split1024(request);
    ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
    QStringList expected = ExpectedNames(SizeClass::Class1024, "Paged", "JPG");
    expected << "Paged.tif" << "Tgroup1.txt" << "Tgroup1/Sgroup1/Sgroup1.txt";
    // Only one pyramid, the one named Paged, may appear, so the reduced page must not be cut as a
    // source of its own.
    EXPECT_EQ(Lines(Names(FilesUnder(tiles))), Lines(Sorted(expected)));
    ExpectPyramidShowsSource(tiles + "/Paged.tif", SizeClass::Class1024, tiles, "Paged", "JPG", 0.02);
}

INSTANTIATE_TEST_SUITE_P(Engines, Split1024Run, ::testing::Values(CutEngine::InMemory, CutEngine::ArgumentLists),
                         [](const auto& info) { return EngineName(info.param).toStdString(); });

TEST(Split4096Run, SingleImageMakesTheFiveLevelPyramid)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath("Area.jpg");
    MakeBlocks(image, 4096);
    const QString base = dir.filePath("Area");

    // Only the 4096 class flag is set.
    SplitRequest request = FolderSpec(base, {SourceOfProjectImage(image, "Area")}, {true, false, false}, "JPG");
    request.singleImage = true;
    const SplitResult r = Split4096(request);
    ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();

    // The first stage shows one text for the single source. The second stage then cuts the 4 × 4 =
    // 16 parts of 1024 pixels, and each part gets its own text counted out of 16.
    QStringList texts{"Transforming image 1 of 1 ... "};
    for (int k = 1; k <= 16; ++k)
        texts << QStringLiteral("Transforming image %1 of 16 ... ").arg(k);
    EXPECT_EQ(Lines(r.statusTexts), Lines(texts));
    EXPECT_EQ(int(r.nextWriter), int(KmlWriterChoice::Make4096));

    ProjectState state;
    ApplySplitFields(r.fields, state);
    // The 4096 level sits in the base itself, the 2048 level in Tgroup2 and the 1024 level in
    // Tgroup1.
    EXPECT_EQ(state.Level4096Path, base);
    EXPECT_EQ(state.Level2048Path, base + "/Tgroup2");
    EXPECT_EQ(state.Level1024Path, base + "/Tgroup1");
    EXPECT_EQ(state.Sgroup1Path, base + "/Tgroup1/Sgroup1");
    EXPECT_EQ(state.Sgroup2Path, base + "/Tgroup1/Sgroup2");
    EXPECT_EQ(state.Level4096Name.toStdString(), "Area");
    // The 2048 and 1024 names are those of part 3 at each level, so one more index is appended per
    // level.
    EXPECT_EQ(state.Level2048Name.toStdString(), "Area_3");
    EXPECT_EQ(state.Level1024Name.toStdString(), "Area_3_3");
    EXPECT_EQ(state.PieceSize, 512);

    QStringList expected = ExpectedNames(SizeClass::Class4096, "Area", "JPG");
    // 341 is 1 + 4 + 16 + 64 + 256 over the five levels. Together with the five markers, including
    // the image's own Area.txt, the base holds 346 files.
    EXPECT_EQ(expected.size(), 341);
    expected << "Area.txt" << "Tgroup1.txt" << "Tgroup2/Tgroup2.txt" << "Tgroup1/Sgroup1/Sgroup1.txt"
             << "Tgroup1/Sgroup2/Sgroup2.txt";
    // Level 3 is there, so no zoom band of the KML tree is empty; the 1024
    // parts themselves are not left in Tgroup1.
    for (const char* path : {"Tgroup2/Area.JPG", "Tgroup2/Area_2.JPG", "Tgroup1/Sgroup1/Area_2_1.JPG",
                             "Tgroup1/Sgroup1/Area_2_1_3.JPG", "Tgroup1/Sgroup2/Area_3_0_1_2.JPG"})
        EXPECT_TRUE(expected.contains(path)) << path;
    EXPECT_EQ(Lines(Names(FilesUnder(base))), Lines(Sorted(expected)));
    for (const char* folder : {"Tgroup2/kml", "Tgroup1/kml", "Tgroup1/Sgroup1/kml", "Tgroup1/Sgroup2/kml"})
        EXPECT_TRUE(QDir(base + "/" + folder).exists()) << folder;
    // Area.txt, the image's marker, holds a single space, as do the group markers other than
    // Tgroup1.txt.
    EXPECT_EQ(FileBytes(base + "/Area.txt"), QByteArray(" \r\n"));
    EXPECT_EQ(FileBytes(base + "/Tgroup1.txt"), QByteArray("JPG\r\n"));
    EXPECT_EQ(FileBytes(base + "/Tgroup2/Tgroup2.txt"), QByteArray(" \r\n"));
    EXPECT_EQ(FileBytes(base + "/Tgroup1/Sgroup1/Sgroup1.txt"), QByteArray(" \r\n"));
    EXPECT_EQ(FileBytes(base + "/Tgroup1/Sgroup2/Sgroup2.txt"), QByteArray(" \r\n"));

    ExpectPyramidShowsSource(image, SizeClass::Class4096, base, "Area", "JPG", 0.02);
}

TEST(Split4096Run, KeepsAnImageMarkerThatIsThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.filePath("Area");
    ASSERT_TRUE(QDir().mkdir(base));
    ASSERT_TRUE(WriteTextLines(base + "/area.TXT", {"kept"}));
    // The source path names a file that is never created, so the cut has to fail.
    SplitRequest request = FolderSpec(base, {SourceOfProjectImage(dir.filePath("Area.jpg"), "Area")}, {true, false, false});
    request.singleImage = true;
    const SplitResult r = Split4096(request); // the image itself is missing
    EXPECT_FALSE(r.ok());
    // The existing marker, whose name differs from Area.txt only in case, keeps its content, and
    // no Area.txt is written beside it even though the run fails.
    EXPECT_EQ(FileBytes(base + "/area.TXT"), QByteArray("kept\r\n"));
    EXPECT_FALSE(QFile::exists(base + "/Area.txt"));
}

// A folder run shows every source first, then the second stage's count over
// all the 1024 parts, as the two stages run one after the other.
TEST(Split4096Run, FolderCountsItsSourcesAndTheirParts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MakeBlocks(dir.filePath("A.jpg"), 4096);
    MakeBlocks(dir.filePath("B.jpg"), 4096);
    // The first-stage texts have no space before the dots and the second-stage texts do. Both
    // lists are compared exactly, so that difference is checked too.
    QStringList texts{"Transforming image 1 of 2... ", "Transforming image 2 of 2... "};
    // 32 is 2 sources × 16 parts of 1024 pixels each, counted together in the second stage.
    for (int k = 1; k <= 32; ++k)
        texts << QStringLiteral("Transforming image %1 of 32 ... ").arg(k);
    for (CutEngine engine : {CutEngine::InMemory, CutEngine::ArgumentLists}) {
        SCOPED_TRACE(EngineName(engine).toStdString());
        // Each engine writes into its own subfolder, so the two runs share no output. The sources
        // stay in dir itself, outside base.
        const QString base = dir.filePath(EngineName(engine));
        ASSERT_TRUE(QDir().mkdir(base));
        SplitRequest request = FolderSpec(base, ListSplitSources(dir.path()), {true, false, false}, "JPG", engine);
        QStringList shown;
        // Here only the status callback is given, and the yield hook is left empty.
        const SplitResult r = Split4096(request, {[&](const QString& t) { shown << t; }, {}});
        ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
        EXPECT_EQ(Lines(shown), Lines(texts));
        EXPECT_EQ(Lines(r.statusTexts), Lines(texts));
        // 686 is 2 × 341 images plus the four group markers. Unlike the single-image run, no
        // per-image marker is written.
        EXPECT_EQ(FilesUnder(base).size(), 2 * 341u + 4u);
    }
}

// Sources that cannot be read fail both steps that read them and have no
// parts to count.
TEST(Split4096Run, UnreadableSourcesFailBothSteps)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"A.jpg", "B.jpg"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The files carry the image extension but hold plain text, so every read of them fails.
        f.write("not an image");
    }
    for (CutEngine engine : {CutEngine::InMemory, CutEngine::ArgumentLists}) {
        SCOPED_TRACE(EngineName(engine).toStdString());
        const SplitResult r = Split4096(FolderSpec(dir.path(), ListSplitSources(dir.path()), {true, false, false}, "JPG", engine));
        EXPECT_EQ(Lines(r.statusTexts), "Transforming image 1 of 2... \nTransforming image 2 of 2... ");
        // 4 is 2 sources × the 2 steps that read them. No second-stage texts appear because no
        // parts were made to count.
        EXPECT_EQ(r.failureCount(), 4);
        // A failed source leaves no image marker in the folder.
        EXPECT_FALSE(QFile::exists(dir.filePath("A.txt")));
    }
}

// There is one row per cutter: the flags it is run with, the writer it must pick, and the exact
// folders and files it leaves in an empty folder.
struct EmptyCase {
    const char* name;
    // Each cutter is called through this pointer with an explicit, empty callback set.
    SplitResult (*split)(const SplitRequest&, const SplitCallbacks&);
    SizeClassFlags flags;
    KmlWriterChoice writer;
    std::vector<const char*> folders; // every folder under the base, sorted
    std::vector<const char*> markers; // every file under the base, sorted
};

// Gives gtest the case name to print in place of a byte dump of the struct.
void PrintTo(const EmptyCase& c, std::ostream* os)
{
    *os << c.name;
}

class EmptyFolder : public ::testing::TestWithParam<EmptyCase> {};

// A folder without images: the folders and markers are made, nothing is cut,
// and the writer still follows. With Check4 the format marker names PNG, the
// format the images get, whatever Combo2 showed.
TEST_P(EmptyFolder, MakesFoldersAndMarkersOnly)
{
    const EmptyCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SplitRequest request = FolderSpec(dir.path(), {}, c.flags, "JPG");
    // Transparency is set while the format is JPG, which forces PNG in both combo2Text and the
    // format marker.
    request.options.transparent = true;
    const SplitResult r = c.split(request, {});
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.statusTexts.isEmpty());
    EXPECT_EQ(int(r.nextWriter), int(c.writer));
    EXPECT_EQ(r.combo2Text.toStdString(), "PNG");
    // Nothing is cut, so no piece size is reported.
    EXPECT_FALSE(r.fields.PieceSize.has_value());

    QStringList folders;
    // NoDotAndDotDot with Subdirectories yields every nested folder once. The paths are made
    // relative to dir and sorted before they are compared.
    QDirIterator it(dir.path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << QDir(dir.path()).relativeFilePath(it.next());
    QStringList expectedFolders, expectedFiles;
    for (const char* f : c.folders)
        expectedFolders << f;
    for (const char* f : c.markers)
        expectedFiles << f;
    EXPECT_EQ(Lines(Sorted(folders)), Lines(expectedFolders));
    EXPECT_EQ(Lines(Names(FilesUnder(dir.path()))), Lines(expectedFiles));
    EXPECT_EQ(FileBytes(dir.filePath("Tgroup1.txt")), QByteArray("PNG\r\n"));
}

// Each instance is named after its cutter.
INSTANTIATE_TEST_SUITE_P(
    Splitters, EmptyFolder,
    ::testing::Values(
        EmptyCase{"Split1024", Split1024, {false, false, true}, KmlWriterChoice::Make1024,
                  {"Tgroup1", "Tgroup1/Sgroup1", "Tgroup1/Sgroup1/kml", "kml"},
                  {"Tgroup1.txt", "Tgroup1/Sgroup1/Sgroup1.txt"}},
        EmptyCase{"Split2048", Split2048, {false, true, false}, KmlWriterChoice::Make2048,
                  {"Tgroup1", "Tgroup1/Sgroup1", "Tgroup1/Sgroup1/kml", "Tgroup1/Sgroup2", "Tgroup1/Sgroup2/kml", "kml"},
                  {"Tgroup1.txt", "Tgroup1/Sgroup1/Sgroup1.txt", "Tgroup1/Sgroup2/Sgroup2.txt"}},
        EmptyCase{"Split4096", Split4096, {true, false, false}, KmlWriterChoice::Make4096,
                  {"Tgroup1", "Tgroup1/Sgroup1", "Tgroup1/Sgroup1/kml", "Tgroup1/Sgroup2", "Tgroup1/Sgroup2/kml",
                   "Tgroup1/kml", "Tgroup2", "Tgroup2/kml"},
                  {"Tgroup1.txt", "Tgroup1/Sgroup1/Sgroup1.txt", "Tgroup1/Sgroup2/Sgroup2.txt", "Tgroup2/Tgroup2.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zr
