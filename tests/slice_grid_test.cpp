// The slice grid of large images: slice edge, which slices are rebuilt from
// which neighbours, the composite arguments, the slice world files and the
// decoder's windows.
#include "imagery/WorldFile.h"
#include "platform/NumberText.h"
#include "platform/PartNames.h"
#include "support/FakePlatform.h"
#include "tiling/reference/MagickSteps.h"
#include "tiling/slices/DecoderSlices.h"
#include "tiling/slices/FolderSlicing.h"
#include "tiling/slices/SliceGrid.h"
#include "tiling/slices/SliceSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zr {
namespace {

TEST(SliceSize, FromTheSmallerSide)
{
    const struct {
        double w, h;
        int32_t t;
        char letter;
    } cases[] = {
        {1023, 9000, 4096, 'A'}, {9000, 1024, 1024, 'C'}, {2047, 2047, 1024, 'C'}, {2048, 5000, 2048, 'B'},
        {4095, 4095, 2048, 'B'}, {4096, 4097, 4096, 'A'}, {3000, 5000, 2048, 'B'}, {500, 600, 4096, 'A'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(SliceSizeFor(c.w, c.h), c.t);
        EXPECT_EQ(SliceClassLetter(c.t), QChar(c.letter));
    }
}

TEST(SliceGrid, RefusesWhatCannotBeGridded)
{
    EXPECT_FALSE(MakeSliceGrid(0, 100, 1024));
    EXPECT_FALSE(MakeSliceGrid(100, -1, 1024));
    EXPECT_FALSE(MakeSliceGrid(5000, 3000, 0));
}

// One slice as the table expects it: where it ends up, which slices the
// composite draws (neighbours first, the slice itself last) at which
// offsets, and the origin its world file gets.
struct Piece {
    int number;
    QString geometry;
};
struct SliceCase {
    int32_t number;
    EdgeRebuild rebuild;
    int64_t x, y;
    std::vector<Piece> pieces;
    QString ulx, uly;
};
struct GridCase {
    int64_t w, h;
    int32_t t, columns, rows;
    QString flag;
    std::vector<SliceCase> slices; // the slices worth naming; the rest are plain
};

const SliceNaming kNames{"/p/areaL", "area", "PNG"};

QStringList expectedArgs(int32_t t, int32_t number, const std::vector<Piece>& pieces)
{
    if (pieces.empty())
        return {};
    QStringList args{"-size", QStringLiteral("%1x%1").arg(t), "xc:black"};
    for (const Piece& p : pieces)
        args << QStringLiteral("/p/areaL/area_%1.PNG[0]").arg(p.number) << "-geometry" << p.geometry << "-composite";
    return args << QStringLiteral("/p/areaL/area_%1.PNG").arg(number);
}

TEST(SliceGrid, EdgeSlicesAndTheirWorldFiles)
{
    // Pixels of 0.0001 degrees from 10 E, 50 N.
    const WorldFile world = *ParseWorldFile({" 0.0001 ", "0", "0", "-0.0001", "10", "50"}).file;
    const GridCase cases[] = {
        {10000, 9000, 4096, 3, 3, "1",
         {{0, EdgeRebuild::None, 0, 0, {}, "10", "50"},
          {1, EdgeRebuild::None, 4096, 0, {}, "10.4096", "50"},
          {2, EdgeRebuild::LastColumn, 5904, 0, {{1, "-1808+0"}, {2, "+2288+0"}}, "10.5904", "50"},
          {5, EdgeRebuild::LastColumn, 5904, 4096, {{4, "-1808+0"}, {5, "+2288+0"}}, "10.5904", "49.5904"},
          {6, EdgeRebuild::LastRow, 0, 4904, {{3, "+0-808"}, {6, "+0+3288"}}, "10", "49.5096"},
          {7, EdgeRebuild::LastRow, 4096, 4904, {{4, "+0-808"}, {7, "+0+3288"}}, "10.4096", "49.5096"},
          {8, EdgeRebuild::Corner, 5904, 4904, {{7, "-1808+0"}, {5, "+0-808"}, {8, "+2288+3288"}}, "10.5904",
           "49.5096"}}},
        {8192, 5000, 4096, 2, 2, "1",
         {{1, EdgeRebuild::None, 4096, 0, {}, "10.4096", "50"},
          {2, EdgeRebuild::LastRow, 0, 904, {{0, "+0-904"}, {2, "+0+3192"}}, "10", "49.9096"},
          {3, EdgeRebuild::LastRow, 4096, 904, {{1, "+0-904"}, {3, "+0+3192"}}, "10.4096", "49.9096"}}},
        {2500, 1100, 1024, 3, 2, "1",
         {{2, EdgeRebuild::LastColumn, 1476, 0, {{1, "-452+0"}, {2, "+572+0"}}, "10.1476", "50"},
          {3, EdgeRebuild::LastRow, 0, 76, {{0, "+0-76"}, {3, "+0+948"}}, "10", "49.9924"},
          {5, EdgeRebuild::Corner, 1476, 76, {{4, "-452+0"}, {2, "+0-76"}, {5, "+572+948"}}, "10.1476", "49.9924"}}},
        // Narrower than one slice: padded, never pulled back past the image.
        {1000, 3000, 4096, 1, 1, "1", {{0, EdgeRebuild::Pad, 0, 0, {{0, "+0+0"}}, "10", "50"}}},
        {900, 2500, 4096, 1, 1, "1", {{0, EdgeRebuild::Pad, 0, 0, {{0, "+0+0"}}, "10", "50"}}},
        // One column, three rows: the column is padded, the last row pulled
        // back from the padded slice above it.
        {1000, 9000, 4096, 1, 3, "1",
         {{1, EdgeRebuild::Pad, 0, 4096, {{1, "+0+0"}}, "10", "49.5904"},
          {2, EdgeRebuild::LastRow, 0, 4904, {{1, "+0-808"}, {2, "+0+3288"}}, "10", "49.5096"}}},
        // One row lower than a slice, two columns: padded below, the last
        // column pulled back from its padded neighbour.
        {5000, 1000, 4096, 2, 1, "1",
         {{0, EdgeRebuild::Pad, 0, 0, {{0, "+0+0"}}, "10", "50"},
          {1, EdgeRebuild::LastColumn, 904, 0, {{0, "-904+0"}, {1, "+3192+0"}}, "10.0904", "50"}}},
        {4096, 8192, 4096, 1, 2, "0", {{1, EdgeRebuild::None, 0, 4096, {}, "10", "49.5904"}}},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        ASSERT_EQ(SliceSizeFor(double(c.w), double(c.h)), c.t);
        const auto grid = MakeSliceGrid(c.w, c.h, c.t);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->columns, c.columns);
        EXPECT_EQ(grid->rows, c.rows);
        EXPECT_EQ(grid->partialEdgeFlag(), c.flag);
        for (const SliceCase& s : c.slices) {
            SCOPED_TRACE(s.number);
            const SlicePlacement p = grid->place(s.number % grid->columns, s.number / grid->columns);
            EXPECT_EQ(p.number, s.number);
            EXPECT_EQ(p.rebuild, s.rebuild);
            EXPECT_EQ(p.x, s.x);
            EXPECT_EQ(p.y, s.y);
            EXPECT_EQ(EdgeRebuildArgs(*grid, p, kNames), expectedArgs(c.t, s.number, s.pieces));
            const QStringList lines =
                SliceWorldLines(QStringList(world.text.begin(), world.text.end()),
                                SliceWorldOrigin(*grid, p, world.A(), world.C(), world.E(), world.F()));
            EXPECT_EQ(lines, QStringList({"0.0001", "0", "0", "-0.0001", s.ulx, s.uly}));
        }
    }
}

TEST(SliceCrop, RepagedAndEscaped)
{
    const SliceNaming names{"/d/100% sure/bigL", "big", "GIF"};
    EXPECT_EQ(SliceCropArgs("/d/100% sure/big.tif", 2048, names),
              (QStringList{"/d/100%% sure/big.tif[0]", "-crop", "2048x2048", "+repage", "+adjoin",
                           "/d/100%% sure/bigL/big_%d.GIF"}));
    EXPECT_EQ(names.pattern(), "/d/100% sure/bigL/big_%d.GIF");
    EXPECT_EQ(names.worldPath(3), "/d/100% sure/bigL/big_3.gfw");
    EXPECT_EQ((SliceNaming{"/d", "big", "JPG"}).worldPath(0), "/d/big_0.jgw");
    EXPECT_EQ((SliceNaming{"/d", "big", "BMPX"}).worldPath(0), "");
}

TEST(SliceFolders, ImageRunsAndClassFolders)
{
    EXPECT_EQ(LargeSliceFolder("/d/maps", "area"), "/d/maps/areaL");
    EXPECT_EQ(TileClassFolder("/d/maps", "Proj", 4096), "/d/maps/ProjA");
    EXPECT_EQ(TileClassFolder("/d/maps", "Proj", 2048), "/d/maps/ProjB");
    EXPECT_EQ(TileClassFolder("/d/maps", "Proj", 1024), "/d/maps/ProjC");
}

// What an earlier slicing left that a re-run removes: only names a slicing
// writes, never a file of another name, a lone slice without its world file
// or a grid with a gap.
TEST(EarlierSlices, OnlyWholeSlicesOfTheProgramsOwnNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString f = dir.path();
    const QStringList files{
        // This run's 2 slices of "a" as JPG; an earlier 3-slice grid in PNG.
        "a_0.jpg", "a_0.jgw", "a_1.jpg", "a_1.jgw", "a_0.png", "a_0.pgw", "a_2.png", "a_2.pgw",
        // Not a slice's name: leading zero, no number, another kind of file.
        "a_01.jpg", "a_x.jpg", "a_3.txt", "a_4.jp2",
        // A slice without its world file, a world file without its slice.
        "a_5.jpg", "a_6.jgw",
        // An image the folder no longer holds: a whole grid with world files.
        "gone_0.jpg", "gone_0.jgw", "gone_1.JPG", "gone_1.JGW",
        // Slices of a stem that is an image of the folder, a lone slice
        // without a world file, a grid that does not start at 0.
        "kept_0.jpg", "kept_0.jgw", "bare_0.jpg", "gap_1.png", "gap_1.pgw",
        // Their trees.
        "Tgroup1/Sgroup1/a_2.JPG", "Tgroup1/Sgroup1/a_2_3.JPG", "Tgroup1/Sgroup1/kml/a_2_4.kml",
        "kml/a_2.kml", "Tgroup1/Sgroup1/a_20.JPG", "Tgroup1/Sgroup1/a_1.JPG", "Tgroup1/Sgroup1/Sgroup1.txt",
    };
    for (const QString& name : files) {
        QDir().mkpath(QFileInfo(f + "/" + name).path());
        QFile file(f + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const auto relative = [&](QStringList paths) {
        for (QString& p : paths)
            p = QDir(f).relativeFilePath(p);
        paths.sort();
        return paths;
    };

    const SliceNaming a{f, "a", "jpg"};
    const QStringList stale = StaleSlices(a, 2);
    EXPECT_EQ(relative(stale), QStringList({"a_0.pgw", "a_0.png", "a_2.pgw", "a_2.png"}));
    // The tree of a_2 goes with it; a_0 and a_1 are slices this run keeps.
    EXPECT_EQ(relative(WithTheirPyramids(stale, {a.slicePath(0), a.slicePath(1)})),
              QStringList({"Tgroup1/Sgroup1/a_2.JPG", "Tgroup1/Sgroup1/a_2_3.JPG", "Tgroup1/Sgroup1/kml/a_2_4.kml",
                           "a_0.pgw", "a_0.png", "a_2.pgw", "a_2.png", "kml/a_2.kml"}));
    EXPECT_EQ(relative(OrphanSlices(f, {"a", "kept"})),
              QStringList({"gone_0.jgw", "gone_0.jpg", "gone_1.JGW", "gone_1.JPG"}));
}

TEST(DecoderWindows, PulledBackToTheEdgeOrReachingPastIt)
{
    const struct {
        int64_t w, h;
        std::vector<int64_t> xs, ys;
    } cases[] = {
        {10000, 9000, {0, 4096, 5904}, {0, 4096, 4904}},
        {8192, 5000, {0, 4096}, {0, 904}},
        {1500, 3000, {0, 476}, {0, 1024, 1976}},
        {800, 3000, {0}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const int32_t t = SliceSizeFor(double(c.w), double(c.h));
        const auto windows = DecodeWindows(*MakeSliceGrid(c.w, c.h, t), "map");
        ASSERT_EQ(windows.size(), c.xs.size() * c.ys.size());
        size_t i = 0;
        for (size_t row = 0; row < c.ys.size(); ++row) {
            for (size_t col = 0; col < c.xs.size(); ++col, ++i) {
                EXPECT_EQ(windows[i].x, c.xs[col]);
                EXPECT_EQ(windows[i].y, c.ys[row]);
                EXPECT_EQ(windows[i].size, t);
                EXPECT_EQ(windows[i].fileName, QStringLiteral("map%1-%2.jpg").arg(col + 1).arg(row + 1));
            }
        }
    }
    const auto windows = DecodeWindows(*MakeSliceGrid(10000, 9000, 4096), "map");
    EXPECT_EQ(DecodeWindowArgs("/opt/zr", "/d/my map.jp2", "/d/PA/map3-2.jpg", windows[5]),
              (QStringList{"/opt/zr/mrsidgeodecode_win", "-i", "/d/my map.jp2", "-o", "/d/PA/map3-2.jpg", "-wf",
                           "-ulxy", "5904", "4096", "-wh", "4096", "4096"}));
}

// The windows take their names only when every one was decoded: a run that
// fails part-way leaves an earlier run's slices as they were, and none of
// its own files; a run that ends well replaces them all.
TEST(DecoderWindows, PutInPlaceOnlyWhenEveryOneWasDecoded)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const auto grid = MakeSliceGrid(2048, 2048, 1024);
    ASSERT_TRUE(grid);
    const QStringList names{"map1-1", "map2-1", "map1-2", "map2-2"};
    auto contents = [&] {
        QStringList all;
        for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            QFile file(folder + "/" + f);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            all << f + "=" + QString::fromLatin1(file.readAll());
        }
        return all;
    };
    for (const QString& n : names) {
        for (const char* ext : {".jpg", ".jgw"}) {
            QFile f(folder + "/" + n + ext);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("earlier");
        }
    }
    const QStringList earlier = contents();

    for (const int failing : {3, 0}) {
        SCOPED_TRACE(failing);
        test::FakeProcessRunner runner;
        int window = 0;
        runner.handler = [&](const QStringList& argv, const QString&) {
            const QString out = argv[argv.indexOf("-o") + 1];
            QFile jpg(out);
            EXPECT_TRUE(jpg.open(QIODevice::WriteOnly));
            jpg.write("new");
            if (++window == failing)
                return ProcessResult{true, 1};
            QFile world(out.left(out.size() - 3) + "jgw");
            EXPECT_TRUE(world.open(QIODevice::WriteOnly));
            world.write("new");
            return ProcessResult{true, 0};
        };
        const DecodeOutcome decoded = DecodeSlices("/opt/zr", folder + "/map.jp2", folder, *grid, "map", runner, {});
        const std::vector<StepFailure>& failures = decoded.failures;
        EXPECT_EQ(window, 4);
        if (failing) {
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].target, folder + "/map1-2.jpg");
            EXPECT_EQ(contents(), earlier);
            EXPECT_TRUE(decoded.slices.empty());
        } else {
            EXPECT_TRUE(failures.empty());
            // Decoded, they wait under hidden names for the tiles cut from them.
            for (const DecodedSlice& slice : decoded.slices)
                EXPECT_TRUE(QFileInfo::exists(slice.stagedSlice));
            Publication run;
            EXPECT_TRUE(
                PlaceDecodedSlices(folder + "/map.jp2", decoded.slices, folder, 1024, std::nullopt, {}, run).empty());
            run.finish(Publication::End::Done);
            QStringList fresh;
            for (const QString& n : names)
                fresh << n + ".jgw=new" << n + ".jpg=new";
            fresh.sort();
            EXPECT_EQ(contents(), fresh);
        }
    }
}

// A stop between windows, while one decodes or after the last one ends the
// run there and puts nothing in place: the earlier run's slices stay, and
// no hidden file of this run or of the decoder it ended is left.
TEST(DecoderWindows, AStopPutsNothingInPlace)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const auto grid = MakeSliceGrid(2048, 2048, 1024);
    ASSERT_TRUE(grid);
    QMap<QString, QByteArray> earlier;
    for (const QString& n : {"map1-1", "map2-1", "map1-2", "map2-2"}) {
        for (const char* ext : {".jpg", ".jgw"}) {
            QFile f(folder + "/" + n + ext);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("earlier");
            earlier.insert(f.fileName(), "earlier");
        }
    }
    auto contents = [&] {
        QMap<QString, QByteArray> all;
        for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            QFile file(folder + "/" + f);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            all.insert(file.fileName(), file.readAll());
        }
        return all;
    };
    // A process that has ended, as a decoder ended mid-window has: the
    // hidden name it wrote under is left behind it.
    QProcess gone;
    gone.start("true", {});
    ASSERT_TRUE(gone.waitForStarted());
    const PartMaker decoder{ThisPartMaker().host, pid_t(gone.processId()), 0};
    ASSERT_TRUE(gone.waitForFinished());

    const struct {
        const char* when;
        int stopAfter;  // windows decoded whole when the stop comes
        bool midWindow; // while the next window decodes
        int decoded;    // windows the decoder was started for
    } cases[] = {
        {"after the first window", 1, false, 1},
        {"after the third window", 3, false, 3},
        {"while the second window decodes", 1, true, 2},
        {"while the last window decodes", 3, true, 4},
        {"after the last window, before anything is put in place", 4, false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        test::FakeProcessRunner runner;
        int whole = 0, yields = 0;
        runner.handler = [&](const QStringList& argv, const QString&) {
            const QString out = argv[argv.indexOf("-o") + 1];
            QFile jpg(out);
            EXPECT_TRUE(jpg.open(QIODevice::WriteOnly));
            jpg.write("new");
            jpg.close();
            const ProcessRunner::KeepWaiting& keepWaiting = runner.calls.back().keepWaiting;
            EXPECT_TRUE(keepWaiting);
            if (keepWaiting && !keepWaiting()) {
                QFile part(folder + "/" + QString::fromStdString(PartName(decoder, whole)));
                EXPECT_TRUE(part.open(QIODevice::WriteOnly));
                ProcessResult ended{true, -1};
                ended.stopped = true;
                return ended;
            }
            QFile world(out.left(out.size() - 3) + "jgw");
            EXPECT_TRUE(world.open(QIODevice::WriteOnly));
            world.write("new");
            ++whole;
            return ProcessResult{true, 0};
        };
        DecodeCallbacks callbacks;
        callbacks.yield = [&] { ++yields; };
        callbacks.stopRequested = [&] { return whole >= c.stopAfter && (!c.midWindow || int(runner.calls.size()) > whole); };
        const DecodeOutcome decoded =
            DecodeSlices("/opt/zr", folder + "/map.jp2", folder, *grid, "map", runner, callbacks);
        EXPECT_TRUE(decoded.stopped);
        EXPECT_TRUE(decoded.failures.empty());
        EXPECT_TRUE(decoded.slices.empty());
        EXPECT_EQ(int(runner.calls.size()), c.decoded);
        EXPECT_GT(yields, 0);
        EXPECT_EQ(contents(), earlier);
    }
}

} // namespace
} // namespace zr
