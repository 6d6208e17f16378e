// The hidden names files are written under before they take their own: of
// the program's own short form, so a name the file system takes always has
// a hidden one it takes too, and what a killed run left of them is removed
// by the next run, never another's files or a running process's.
#include "tiling_fixture.h"

#include "imagery/Picture.h"
#include "imagery/WorldFile.h"
#include "platform/FileSystem.h"
#include "platform/PartNames.h"
#include "platform/TextFile.h"
#include "platform/qt/QtPlatform.h"
#include "shell/PathHelpers.h"
#include "support/IntakeFixtures.h"
#include "support/StandInTools.h"
#include "tiling/slices/DecoderSlices.h"
#include "tiling/slices/LargeImageCut.h"
#include "tiling/slices/SliceGrid.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX has no header that declares environ. posix_spawnp is passed it so the child gets this
// process's environment.
extern char** environ;

namespace zr {
namespace {

using namespace zr::test;

// A real child process: sleeping until it is killed.
struct Child {
    // Left at 0 if the spawn fails.
    pid_t pid = 0;
    // Host tag, pid and start time of the child, the identity that PartName writes into a name.
    PartMaker maker;
};

// Spawns sleep found on PATH and reads its start time. If the time cannot be read, the expectation
// fails and 0 is used, so the test can still go on.
Child Sleeper()
{
    Child c;
    char program[] = "sleep", seconds[] = "600";
    char* argv[] = {program, seconds, nullptr};
    EXPECT_EQ(::posix_spawnp(&c.pid, "sleep", nullptr, nullptr, argv, environ), 0);
    const auto start = ProcessStartTime(c.pid);
    EXPECT_TRUE(start.has_value());
    c.maker = {ThisPartMaker().host, c.pid, start.value_or(0)};
    return c;
}

// Reaping after SIGKILL stops the child lingering as a zombie, so its pid is really free
// afterwards.
void KillAndReap(const Child& c)
{
    ::kill(c.pid, SIGKILL);
    ::waitpid(c.pid, nullptr, 0);
}

// A child killed as a power cut or kill -9 ends a run, and gone.
Child Ended()
{
    // The returned maker names a process that no longer exists on this machine.
    const Child c = Sleeper();
    KillAndReap(c);
    return c;
}

// Decodes with the file system's encoding, so the file created has exactly the bytes PartName
// produced.
QString Bytes(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

// The file gets some content so that it is a real, non-empty file.
void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("left behind");
}

TEST(PartNames, TheFormAndWhetherItsMakerStillRuns)
{
    // The maker of this process must carry its own pid and its own start time.
    const PartMaker self = ThisPartMaker();
    ASSERT_EQ(self.pid, ::getpid());
    ASSERT_EQ(ProcessStartTime(::getpid()), self.start);
    const Child sleeper = Sleeper();
    const Child ended = Ended();
    // Killed but not yet waited for: it has ended, though its pid is taken.
    const Child zombie = Sleeper();
    ::kill(zombie.pid, SIGKILL);
    // WNOWAIT notices the exit without reaping. The zombie keeps its pid taken while the name must
    // still count as stale.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(zombie.pid), &info, WEXITED | WNOWAIT), 0);

    const std::string dead = PartName(ended.maker, 3);
    const std::string pid = std::to_string(ended.pid);
    std::string zeroPid = dead, shortHost = dead, noCounter = dead;
    // Puts a zero in front of the pid between its dashes.
    zeroPid.replace(zeroPid.find("-" + pid + "-"), pid.size() + 2, "-0" + pid + "-");
    // Drops the fifth character, which the table below calls a short machine tag.
    shortHost.erase(4, 1);
    // Removes the counter "-3" just before ".part".
    noCounter.replace(noCounter.rfind("-3.part"), 7, ".part");

    const struct {
        const char* what;
        std::string name;
        // ours means PartNameMaker recognises the name. stale means its maker was on this machine
        // and has ended, or the pid now has another start time. Another machine's names are never
        // stale.
        bool ours, stale;
    } cases[] = {
        {"this process", PartName(self, 7), true, false},
        {"this process, a decoder window", PartName(self, 8, "jpg"), true, false},
        {"a running process", PartName(sleeper.maker, 0), true, false},
        {"an ended process", dead, true, true},
        {"an ended process's world file", PartName(ended.maker, 3, "jgw"), true, true},
        {"a killed process not yet waited for", PartName(zombie.maker, 0), true, true},
        {"this pid started at another time", PartName({self.host, self.pid, self.start + 1}, 0), true, true},
        {"a running pid started at another time", PartName({self.host, sleeper.pid, sleeper.maker.start - 1}, 0),
         true, true},
        {"another machine's", PartName({self.host ^ 1u, ended.pid, ended.maker.start}, 0), true, false},
        {"without the dot", dead.substr(1), false, false},
        {"with more after it", dead + "~", false, false},
        {"a longer suffix", dead + "ial", false, false},
        {"an extension in capitals", dead + ".JPG", false, false},
        {"an extension of five", dead + ".jpeg2", false, false},
        {"a pid with a leading zero", zeroPid, false, false},
        {"a short machine tag", shortHost, false, false},
        {"no counter", noCounter, false, false},
        {"the earlier tile form", ".map.jpg." + pid + "-0.part", false, false},
        {"the earlier tool form", "map.jpg.part" + pid, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.name);
        const std::optional<PartMaker> maker = PartNameMaker(c.name);
        EXPECT_EQ(maker.has_value(), c.ours);
        EXPECT_EQ(IsStalePartName(c.name), c.stale);
        // Every name of the form stays within 64 bytes.
        EXPECT_LE(c.name.size(), 64u);
    }
    // Parsing a name gives back exactly the maker it was built from.
    EXPECT_EQ(PartNameMaker(dead), ended.maker);

    // Ends the sleeper and reaps the zombie that was left unreaped above.
    KillAndReap(sleeper);
    ::waitpid(zombie.pid, nullptr, 0);
}

// What the run must leave in a folder it writes: everything but the files
// of ended makers of this machine.
struct Leftovers {
    // stale lists names the run must remove, and kept lists names it must leave.
    QStringList stale, kept;

    static Leftovers In(const QString& folder, const Child& ended, const Child& running)
    {
        const PartMaker self = ThisPartMaker();
        const std::string dead = PartName(ended.maker, 0);
        Leftovers l;
        // Stale names are the ended maker's plain, picture and world file names, and this pid with
        // a different start time.
        l.stale = {Bytes(dead), Bytes(PartName(ended.maker, 1, "jpg")), Bytes(PartName(ended.maker, 1, "jgw")),
                   Bytes(PartName({self.host, self.pid, self.start + 1}, 5))};
        // Kept names are a running maker's, this process's with a large counter, another
        // machine's, and near-misses of the form: no leading dot, a trailing tilde, and a dotted
        // name missing three characters.
        l.kept = {Bytes(PartName(running.maker, 0)), Bytes(PartName(self, 1000000)),
                  Bytes(PartName({self.host ^ 1u, ended.pid, ended.maker.start}, 0)), Bytes(dead.substr(1)),
                  Bytes(dead + "~"), Bytes("." + dead.substr(4))};
        for (const QString& name : l.stale + l.kept)
            Touch(JoinPath(folder, name));
        // A folder of the form is no file of the program's.
        EXPECT_TRUE(QDir(folder).mkdir(Bytes(PartName(ended.maker, 2))));
        // The folder is added only after the touching loop, since it must be a directory and not a
        // file.
        l.kept << Bytes(PartName(ended.maker, 2));
        return l;
    }

    void expectIn(const QString& folder) const
    {
        for (const QString& name : stale)
            EXPECT_FALSE(QFileInfo::exists(JoinPath(folder, name))) << "left: " << JoinPath(folder, name).toStdString();
        for (const QString& name : kept)
            EXPECT_TRUE(QFileInfo::exists(JoinPath(folder, name))) << "removed: " << JoinPath(folder, name).toStdString();
    }
};

// Each test below runs once for each CutEngine value.
class EveryEngine : public ::testing::TestWithParam<CutEngine> {};

TEST_P(EveryEngine, ARunRemovesWhatKilledRunsLeftInTheFoldersItWrites)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tiles = dir.path();
    MakeBlocks(tiles + "/Area.jpg", 1024);
    ASSERT_TRUE(WriteTextLines(tiles + "/Area.jgw", WorldLines(10, 50)));
    // An earlier run made the pyramid's folder and was killed in it and in the base.
    const QString sgroup1 = tiles + "/Tgroup1/Sgroup1";
    ASSERT_TRUE(QDir().mkpath(sgroup1));
    const Child ended = Ended(), running = Sleeper();
    const Leftovers inBase = Leftovers::In(tiles, ended, running);
    const Leftovers inPyramid = Leftovers::In(sgroup1, ended, running);

    const SplitResult r = Split1024(FolderSpec(tiles, ListSplitSources(tiles), {false, false, true}, "JPG", GetParam()));
    ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
    for (const QString& image : ExpectedNames(SizeClass::Class1024, "Area", "JPG"))
        EXPECT_TRUE(QFileInfo::exists(JoinPath(tiles, image))) << image.toStdString();
    // The run must clean both folders, not only the one holding its source.
    inBase.expectIn(tiles);
    inPyramid.expectIn(sgroup1);
    KillAndReap(running);
}

// Names whose bytes fill the limit less the pyramid's suffixes: a hidden
// name that grew with them would not fit.
QString Ascii(int bytes)
{
    return QString(bytes, QLatin1Char('n'));
}

// Two bytes a character: half the characters for the bytes.
QString Accented(int bytes)
{
    QString name;
    // Adds é while two more bytes fit, then one 'n' if a byte is left. Accented(251) is 125 é plus
    // n. Accented(250) is 125 é and no n.
    while (QFile::encodeName(name).size() + 2 <= bytes)
        name += QChar(0xe9);
    if (QFile::encodeName(name).size() < bytes)
        name += QLatin1Char('n');
    return name;
}

// A file name starting with a dot counts as hidden. An empty result means no part file was left
// behind.
QStringList HiddenFilesUnder(const QString& root)
{
    QStringList hidden;
    for (const QString& path : Names(FilesUnder(root)))
        if (QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
            hidden << path;
    return hidden;
}

TEST_P(EveryEngine, SquaresWhoseNamesFillTheLimitAreCutWhole)
{
    const struct {
        const char* what;
        QString name;
        int edge;
    } cases[] = {
        {"240 ASCII, 1024", Ascii(240), 1024},
        {"240 ASCII, 2048", Ascii(240), 2048},
        {"240 bytes accented, 1024", Accented(240), 1024},
        {"240 bytes accented, 2048", Accented(240), 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both builders must give exactly 240 bytes, or the case would not test the limit.
        ASSERT_EQ(QFile::encodeName(c.name).size(), 240);
        QTemporaryDir dir;
        const QString tiles = dir.path();
        MakeBlocks(JoinPath(tiles, c.name + ".jpg"), c.edge);
        ASSERT_TRUE(WriteTextLines(JoinPath(tiles, c.name + ".jgw"), WorldLines(10, 50)));
        // The class flags follow the edge, so the cut matches the source size.
        const SplitRequest request = FolderSpec(tiles, ListSplitSources(tiles),
                                                {false, c.edge == 2048, c.edge == 1024}, "JPG", GetParam());
        const SplitResult r = c.edge == 2048 ? Split2048(request) : Split1024(request);
        ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
        const SizeClass cls = c.edge == 2048 ? SizeClass::Class2048 : SizeClass::Class1024;
        for (const QString& image : ExpectedNames(cls, c.name, "JPG"))
            EXPECT_TRUE(QFileInfo::exists(JoinPath(tiles, image))) << image.toStdString();
        EXPECT_EQ(HiddenFilesUnder(tiles), QStringList());
    }
}

// 250 bytes in 125 characters: the source's own name fits, its tiles' do
// not. Counting characters would call it short.
TEST_P(EveryEngine, TileNamesBeyondTheLimitAreFailuresWithTheSystemsReason)
{
    QTemporaryDir dir;
    const QString tiles = dir.path();
    const QString name = Accented(250);
    ASSERT_EQ(name.size(), 125);
    MakeBlocks(JoinPath(tiles, name + ".jpg"), 1024);
    ASSERT_TRUE(WriteTextLines(JoinPath(tiles, name + ".jgw"), WorldLines(10, 50)));
    // The source's name fits, but its tiles' names do not, so the run must fail.
    const SplitResult r = Split1024(FolderSpec(tiles, ListSplitSources(tiles), {false, false, true}, "JPG", GetParam()));
    ASSERT_FALSE(r.ok());
    // The reason is the system's own text for an over-long name.
    for (const StepFailure& f : r.failures)
        EXPECT_TRUE(f.reason.contains("File name too long")) << f.text().toStdString();
    // The level-one image's name fits. The steps write it where it belongs;
    // in memory, a source's files take their places together or not at all.
    EXPECT_EQ(QFileInfo::exists(JoinPath(tiles, "Tgroup1/Sgroup1/" + name + ".JPG")),
              GetParam() == CutEngine::ArgumentLists);
    EXPECT_EQ(HiddenFilesUnder(tiles), QStringList());
}

// A large image's slices, their world files and (in memory) their pyramids.
TEST_P(EveryEngine, LargeImageSlicesOfALongName)
{
    const WorldFile world = *ParseWorldFile(WorldLines(10, 50, 0.0001)).file;
    const struct {
        const char* what;
        QString name;
        bool fits;
    } cases[] = {
        // <name>_<k>_<d>_<d>.JPG: 240 + 10 bytes.
        {"240 bytes", Accented(240), true},
        // <name>_<k>.JPG: 250 + 6 bytes.
        {"250 bytes", Ascii(250), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString source = JoinPath(dir.path(), c.name + ".jpg");
        // Makes a 1300x900 source, larger than one 1024 slice in one direction.
        ASSERT_TRUE(MagickConvert({"-size", "1300x900", "gradient:navy-orange", "-quality", "90", source}).ok);
        const SliceNaming names{dir.filePath("slices"), c.name, "JPG"};
        ASSERT_TRUE(QDir().mkdir(names.folder));
        const Child ended = Ended();
        // A stale file goes in only when the name fits. In the failing case the folder must stay
        // free of hidden files.
        const QString stale = JoinPath(names.folder, Bytes(PartName(ended.maker, 0)));
        if (c.fits)
            Touch(stale);
        const auto grid = MakeSliceGrid(1300, 900, 1024);
        LargeImageCut cut{source, *grid, names, world, GetParam()};
        // Only the in-memory engine is asked to build pyramids for each slice.
        if (GetParam() == CutEngine::InMemory)
            cut.pyramids = FolderSpec(names.folder, {}, {false, false, true}).options;
        const std::vector<StepFailure> failures = CutLargeImage(cut);
        if (!c.fits) {
            ASSERT_FALSE(failures.empty());
            EXPECT_TRUE(failures.front().reason.contains("File name too long")) << failures.front().text().toStdString();
            // Not even the first slice may be written.
            EXPECT_FALSE(QFileInfo::exists(names.slicePath(0)));
            EXPECT_EQ(HiddenFilesUnder(names.folder), QStringList());
            continue;
        }
        ASSERT_TRUE(failures.empty()) << failures.front().text().toStdString();
        // A successful cut clears what the ended maker left in the slice folder.
        EXPECT_FALSE(QFileInfo::exists(stale));
        for (int32_t k = 0; k < grid->count(); ++k) {
            EXPECT_TRUE(QFileInfo::exists(names.slicePath(k)));
            EXPECT_TRUE(QFileInfo::exists(names.worldPath(k)));
            if (cut.pyramids) {
                // Each slice's pyramid is named after the source name with _k added.
                const QString slice = c.name + QStringLiteral("_%1").arg(k);
                for (const QString& image : ExpectedNames(SizeClass::Class1024, slice, "JPG"))
                    EXPECT_TRUE(QFileInfo::exists(JoinPath(names.folder, image))) << image.toStdString();
            }
        }
        EXPECT_EQ(HiddenFilesUnder(names.folder), QStringList());
    }
}

// The test names carry each engine's name.
INSTANTIATE_TEST_SUITE_P(Engines, EveryEngine, ::testing::Values(CutEngine::InMemory, CutEngine::ArgumentLists),
                         [](const auto& info) { return EngineName(info.param).toStdString(); });

// The decoder stand-in writes each window under a hidden name of the same
// form in the class folder, and clears what a killed decoder left there.
TEST(PartNames, DecoderWindowsOfALongName)
{
    const struct {
        const char* what;
        QString name;
        bool fits;
    } cases[] = {
        // <name><col>-<row>.jpg: 240 + 7 bytes.
        {"240 bytes", Accented(240), true},
        {"249 bytes", Ascii(249), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString png = dir.filePath("scan.png");
        MakeImage(png, 1100, 1100, "gradient:navy-orange");
        // A JPEG 2000 source with world placement, made from the PNG.
        const QString image = MakeJpeg2000(JoinPath(dir.path(), c.name + ".jp2"), png, 10, 50, 0.001);
        const QString folder = dir.filePath("DefaultC");
        ASSERT_TRUE(QDir().mkdir(folder));
        const Child ended = Ended();
        const QString stale = JoinPath(folder, Bytes(PartName(ended.maker, 0)));
        Touch(stale);

        QtProcessRunner runner;
        const auto grid = MakeSliceGrid(1100, 1100, 1024);
        const DecodeOutcome decoded =
            DecodeSlices(QCoreApplication::applicationDirPath(), image, folder, *grid, c.name, runner, {});
        const std::vector<StepFailure>& failures = decoded.failures;
        if (!c.fits) {
            // Each window fails on its own, one failure per grid cell.
            ASSERT_EQ(failures.size(), size_t(grid->count()));
            EXPECT_EQ(failures.front().reason, "File name too long");
            EXPECT_TRUE(decoded.slices.empty());
            // A failed decode adds no hidden file and leaves the stale one alone. The stale file
            // is the only entry left.
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(stale).fileName()});
            continue;
        }
        ASSERT_TRUE(failures.empty()) << failures.front().text().toStdString();
        ASSERT_EQ(int(decoded.slices.size()), grid->count());
        Publication run;
        // Placing the decoded windows must report no failure before the run is finished.
        EXPECT_TRUE(PlaceDecodedSlices(image, decoded.slices, folder, 1024, std::nullopt, {}, run).empty());
        run.finish(Publication::End::Done);
        for (const DecodedSlice& slice : decoded.slices) {
            EXPECT_TRUE(QFileInfo::exists(slice.slice)) << slice.slice.toStdString();
            EXPECT_TRUE(QFileInfo::exists(slice.world)) << slice.world.toStdString();
        }
        // The stale file is cleared only in the case where decoding succeeds.
        EXPECT_FALSE(QFileInfo::exists(stale));
        EXPECT_EQ(HiddenFilesUnder(folder), QStringList());
    }
}

// The stand-in run on its own clears what a killed run of it left beside its output.
TEST(PartNames, TheDecoderToolClearsWhatAKilledDecoderLeft)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("scan.png");
    MakeImage(png, 300, 200, "gradient:navy-orange");
    MakeJpeg2000(dir.filePath("scan.jp2"), png, 10, 50, 0.001);
    const Child ended = Ended();
    const QString stale = dir.filePath(Bytes(PartName(ended.maker, 0)));
    // The same name without its leading dot is not of the form, so the tool must leave it.
    const QString foreign = dir.filePath(Bytes(PartName(ended.maker, 0).substr(1)));
    Touch(stale);
    Touch(foreign);
    // 247 bytes plus ".jpg" gives 251 bytes, and the world file beside it has the same length.
    const QString out = Ascii(247) + ".jpg";
    const ToolRun r = RunTool(BuiltToolPath("mrsidgeodecode_win"),
                              {"-i", "scan.jp2", "-o", out, "-wf", "-ulxy", "0", "0", "-wh", "256", "256"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(out)));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(Ascii(247) + ".jgw")));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(foreign));
}

// World files, KML, project files and pictures go through hidden names of
// the same form: a name of 255 bytes is written, and replaced, whole.
TEST(PartNames, TextAndPictureWritesOfNamesAtTheLimit)
{
    QTemporaryDir dir;
    // 251 bytes plus a four-byte extension is 255, the usual limit for one name.
    const QString world = JoinPath(dir.path(), Accented(251) + ".jgw");
    const QString kml = JoinPath(dir.path(), Ascii(251) + ".kml");
    const QString picture = JoinPath(dir.path(), Accented(251) + ".png");
    ASSERT_EQ(QFile::encodeName(QFileInfo(world).fileName()).size(), 255);
    // The first round creates each file, and the second replaces it, so both paths go through a
    // hidden name.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "new" : "replaced");
        const QString text = QStringLiteral("round %1").arg(round);
        QString error;
        EXPECT_TRUE(WriteTextLines(world, {text}, &error)) << error.toStdString();
        EXPECT_TRUE(WriteTextLines(kml, {text}, &error)) << error.toStdString();
        EXPECT_EQ(ReadTextLines(world), QStringList{text});
        EXPECT_EQ(ReadTextLines(kml), QStringList{text});
        // The colour changes each round, so the replacement writes a new picture.
        EXPECT_TRUE(PictureBoxToFile(Magick::Image("8x8", round == 0 ? "red" : "blue"), picture, 90));
        EXPECT_EQ(ReadImage(picture).columns(), 8u);
    }
    // Neither writing nor replacing may leave a hidden file.
    EXPECT_EQ(HiddenFilesUnder(dir.path()), QStringList());
}

} // namespace
} // namespace zr
