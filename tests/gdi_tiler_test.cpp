/*
 * Tests the GDI-style tiler in two layers: first the pure planning functions (grid size, tile
 * order, copy rectangles, tile world files, box parsing) with no window, then the window commands
 * through a started-window fixture. Command21 cuts the project image into numbered tiles with
 * world files in a Tiles folder, Command5, Command4 and Command7 stretch-copy a rectangle between
 * picture boxes, and Command6 splits a picture box into four saved quadrants. The fixture's window
 * `w`, its `machine.prompt` (which records and expects messages) and the `data` folder are shared
 * by every window test. Each Command21 test first fills the fields it reads through `openImage`.
 */
#include "imagery/Picture.h"
#include "platform/NumberText.h"
#include "platform/TextFile.h"
#include "shell/RunError.h"
#include "shell/gui/PictureBox.h"
#include "support/IntakeFixtures.h"
#include "support/KmlChecks.h"
#include "support/WindowFixture.h"
#include "tiling/gdi/GdiTileGrid.h"
#include "tiling/gui/GdiPieceCopy.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <gtest/gtest.h>

namespace zr {
namespace {

// --- The grid, the windows and the world files, without a window. ---

TEST(GdiTileGrid, PieceSizeAndGridCoverTheWholeImage)
{
    // `previous` is the piece size handed to the planner. The rows show it is only kept when
    // exactly one side is above 4096; with neither side above 4096 the piece becomes 1024, with
    // both above it becomes 4096. Columns and rows round up, e.g. 2500 / 1024 gives 3 and 1500 /
    // 1024 gives 2.
    const struct {
        int64_t w, h;
        int32_t previous;
        int32_t piece, cols, rows;
    } rows[] = {
        {3072, 3072, 0, 1024, 3, 3},
        {12288, 12288, 0, 4096, 3, 3},
        {4097, 4097, 1024, 4096, 2, 2},
        {2500, 1500, 0, 1024, 3, 2},
        {1024, 1025, 0, 1024, 1, 2},
        {4096, 4096, 0, 1024, 4, 4},
        // Height not above 1024, or width below it: nothing to cut.
        {2048, 1024, 0, 1024, 0, 0},
        {1023, 2000, 0, 1024, 0, 0},
        // One side above 4096, the other not: the piece size stays as it was.
        {12288, 4096, 2048, 2048, 0, 0},
        {5000, 3000, 7, 7, 0, 0},
    };
    // Beyond the three grid numbers, the tile list must hold exactly one tile per cell, so a 0 x 0
    // grid yields no tiles.
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << " x " << r.h);
        const GdiTileGrid grid = PlanGdiTileGrid(r.w, r.h, r.previous);
        EXPECT_EQ(grid.pieceSize, r.piece);
        EXPECT_EQ(grid.cols, r.cols);
        EXPECT_EQ(grid.rows, r.rows);
        EXPECT_EQ(int64_t(GdiTiles(grid).size()), int64_t(r.cols) * r.rows);
    }
}

// Tiles are numbered from 1 along each row, but the copy's source Y counts up from the image's
// bottom edge: srcY = height - y - piece, so 1500 - 0 - 1024 = 476 for the top row and 1500 - 1024
// - 1024 = -548 for the second, which runs below the image.
TEST(GdiTileGrid, TilesRunRowByRowFromTheNorthWestAndCountRowsUpForTheCopy)
{
    // 1024-pixel pieces, 3 columns and 2 rows, matching the 2500 x 1500 row of the table above.
    const GdiTileGrid grid{1024, 3, 2};
    const std::vector<GdiTile> tiles = GdiTiles(grid);
    ASSERT_EQ(tiles.size(), 6u);
    const struct {
        int64_t number, x, y;
        int32_t sourceY; // of a 1500-row image
    } expected[] = {
        {1, 0, 0, 476},    {2, 1024, 0, 476},    {3, 2048, 0, 476},
        {4, 0, 1024, -548}, {5, 1024, 1024, -548}, {6, 2048, 1024, -548},
    };
    for (size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tiles[i].number, expected[i].number);
        EXPECT_EQ(tiles[i].x, expected[i].x);
        EXPECT_EQ(tiles[i].y, expected[i].y);
        const GdiCopyRect r = TileCopyRect(tiles[i], 1024, 1500);
        EXPECT_EQ(r.srcX, expected[i].x);
        EXPECT_EQ(r.srcY, expected[i].sourceY);
        EXPECT_EQ(r.srcWidth, 1024);
        EXPECT_EQ(r.destWidth, 1024);
    }
    // A 3P image: the top row starts 2P up from the bottom edge.
    EXPECT_EQ(TileCopyRect({1, 0, 0, 0, 0}, 1024, 3072).srcY, 2048);
    EXPECT_EQ(TileCopyRect({7, 0, 2, 0, 2048}, 1024, 3072).srcY, 0);
}

TEST(GdiTileGrid, WorldFilesPlaceEachTileAtItsNorthWestCorner)
{
    // The stray spaces around the west value are trimmed in the tile world files below, while the
    // pixel size lines keep the text as written.
    const auto read = ParseWorldFile({"0.0001", "0", "0", "-0.0001", " -117.0452 ", "32.7157"});
    ASSERT_TRUE(read.file) << read.error.toStdString();
    const std::vector<GdiTile> tiles = GdiTiles({1024, 3, 3});
    const struct {
        size_t index;
        const char* west;
        const char* north;
    } rows[] = {
        {0, "-117.0452", "32.7157"},  // north-west: the source's west edge as written
        {2, "-116.8404", "32.7157"},  // north-east
        {4, "-116.9428", "32.6133"},  // centre
        {6, "-117.0452", "32.5109"},  // south-west
        {8, "-116.8404", "32.5109"},  // south-east
    };
    // Each tile moves the corner by its pixel offset times the pixel size: tile 2 at x 2048 gives
    // -117.0452 + 0.2048 = -116.8404, and tile 4 at y 1024 gives 32.7157 - 0.1024 = 32.6133. The
    // two rotation lines are rewritten with fifteen decimals.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(GdiTileWorldFile(*read.file, tiles[r.index]),
                  QStringList({"0.0001", "0.000000000000000", "0.000000000000000", "-0.0001", r.west, r.north}));
    }
}

// The known three-letter extensions become first letter, last letter and "w", in lower case; any
// other extension is lower-cased with "w" appended, as the XYZ test further down relies on.
TEST(GdiTileGrid, TileWorldFilesFollowTheTileFormat)
{
    const struct {
        const char* ext;
        const char* world;
    } rows[] = {{"JPG", "jgw"}, {"png", "pgw"}, {"GIF", "gfw"}, {"TIF", "tfw"}, {"TIFF", "tiffw"}, {"jpeg", "jpegw"}};
    for (const auto& r : rows)
        EXPECT_EQ(TileWorldFileExtension(r.ext), r.world) << r.ext;
}

// Each box yields its leading number rounded half to even, with 0 for text that does not start
// with one: 12.5 gives 12 and 13.5 gives 14.
TEST(GdiTileGrid, ParameterBoxesReadTheirLeadingNumberRoundedHalfToEven)
{
    const struct {
        const char* text;
        int32_t value;
    } rows[] = {{"1024", 1024}, {" 12.5", 12}, {"13.5", 14}, {"-0.5", 0}, {"7 px", 7}, {"abc", 0}, {"", 0},
                {"-2048", -2048}, {"2147483647", 2147483647}};
    for (const auto& r : rows)
        EXPECT_EQ(BoxNumber(r.text), r.value) << r.text;
    // Values outside the int32 range, including exponent forms, throw a RunError numbered 6
    // instead of being clamped.
    for (const char* text : {"2147483648", "1e12", "-3e9"}) {
        try {
            BoxNumber(text);
            ADD_FAILURE() << text;
        } catch (const RunError& e) {
            EXPECT_EQ(e.number(), 6) << text;
        }
    }
    // The eight copy numbers go to text and back in box order; index 5 is the source Y, and a
    // negative value must survive the trip.
    const GdiCopyRect r{1, 2, 3, 4, 5, -6, 7, 8};
    const std::array<QString, 8> texts = GdiCopyTexts(r);
    EXPECT_EQ(texts[5], "-6");
    const GdiCopyRect back = ReadGdiCopyRect(texts);
    EXPECT_EQ(back.srcY, -6);
    EXPECT_EQ(back.srcHeight, 8);
}

// --- Images for the window commands. ---

// Squares of `side` pixels, each its own colour.
QImage squaresImage(int size, int side)
{
    // Square (i, j) gets red 40 i + 20 and green 40 j + 20, so up to six squares a side stay
    // distinct; the tests use four.
    QImage image(size, size, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int j = 0; j < size / side; ++j)
        for (int i = 0; i < size / side; ++i)
            painter.fillRect(i * side, j * side, side, side, QColor(40 * i + 20, 40 * j + 20, 200));
    return image;
}

// What a window of the source looks like as a piece: blank beyond the image.
QImage windowOf(const QImage& source, int x, int y, int piece)
{
    // Drawing the source shifted by (-x, -y) puts source pixel (x, y) at the piece's corner;
    // whatever falls past the image edge keeps kBlankPixel, as the tiler's edge tiles do.
    QImage out(piece, piece, QImage::Format_RGB32);
    out.fill(kBlankPixel);
    QPainter painter(&out);
    painter.drawImage(QPoint(-x, -y), source);
    return out;
}

// Reads through Picture, the same reader the program uses, so tiles are compared after the same
// decode.
QImage readBack(const QString& path)
{
    Picture picture;
    picture.read(QFile::encodeName(path).toStdString());
    return ImageOfPicture(picture);
}

// `openImage` sets every field Command21 reads: the image path, the width and height labels, the
// base name and the project folder. When world lines are given, it writes them under the extension
// `getworldfile` picks for the image's suffix.
class GdiTilerTest : public test::StartedWindowTest {
protected:
    // The project image as opening it leaves the window.
    QString openImage(const QString& name, const QImage& image, const QStringList& world = {})
    {
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, nullptr, 100));
        const QFileInfo info(file);
        if (!world.isEmpty())
            test::WriteWorld(path(info.completeBaseName() + "." + getworldfile(info.suffix())), world);
        w->Projectimage->setText(file);
        w->Label1->setText(QString::number(image.width()));
        w->Label2->setText(QString::number(image.height()));
        w->imagename->setText(info.completeBaseName());
        w->projdir->setText(data.path());
        return file;
    }
    // The folder Command21 writes into, inside the data folder and apart from the user's tiles
    // folder.
    QString tiles() const { return path("Tiles"); }
};

TEST_F(GdiTilerTest, EveryTileHoldsItsWindowOfTheImageAndAWorldFileThatPlacesIt)
{
    const struct {
        int width, height, cols, rows;
    } sizes[] = {{3072, 3072, 3, 3}, {2500, 1500, 3, 2}, {1024, 1025, 1, 2}};
    const double west = -117.0452, north = 32.7157, pixel = 0.0001;
    // Tiles from the previous size are removed first so that the tile count below holds for this
    // size only. The name with a space and an ampersand checks that paths pass through unchanged.
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
        QDir(tiles()).removeRecursively();
        const QImage source = test::PatternImage(s.width, s.height);
        openImage("harbour & bay.png", source, test::WorldLines(west, north, pixel));
        w->Combo2->setEditText("PNG");
        w->tilesdirr->setText(path("mine"));
        w->state().Level4096Path = path("mine4096");

        w->Command21_Click();

        EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->state().PieceSize, 1024);
        // The tiles are not the project's tiles folder.
        EXPECT_EQ(w->tilesdirr->text(), path("mine"));
        EXPECT_EQ(w->state().Level4096Path, path("mine4096"));
        // The tiler leaves a tiles.txt holding a single space line.
        EXPECT_EQ(ReadTextLines(tiles() + "/tiles.txt"), QStringList{" "});
        EXPECT_TRUE(w->picDisplay->picture().isNull());
        EXPECT_TRUE(w->Picture2->picture().isNull());

        const int count = s.cols * s.rows;
        EXPECT_EQ(QDir(tiles()).entryList({"*.PNG"}, QDir::Files).size(), count);
        for (int n = 1; n <= count; ++n) {
            SCOPED_TRACE(n);
            // Tile n sits at column (n - 1) mod cols and row (n - 1) div cols: for 2500 x 1500
            // tile 5 is at x 1024, y 1024.
            const int x = ((n - 1) % s.cols) * 1024;
            const int y = ((n - 1) / s.cols) * 1024;
            const QString stem = tiles() + "/harbour & bay_" + QString::number(n);
            EXPECT_TRUE(readBack(stem + ".PNG") == windowOf(source, x, y, 1024));
            const auto lines = ReadTextLines(stem + ".pgw");
            ASSERT_TRUE(lines && lines->size() == 6);
            EXPECT_EQ((*lines)[0], NumberText(pixel));
            EXPECT_EQ((*lines)[3], NumberText(-pixel));
            // Each tile's world file moves the corner east by x pixels and south by y pixels, e.g.
            // tile 5 above gets west -117.0452 + 0.1024.
            EXPECT_NEAR(*ParseNumber((*lines)[4]), west + x * pixel, 1e-9);
            EXPECT_NEAR(*ParseNumber((*lines)[5]), north - y * pixel, 1e-9);
        }
        // One past the count proves no extra tile was written.
        EXPECT_FALSE(QFileInfo::exists(tiles() + "/harbour & bay_" + QString::number(count + 1) + ".PNG"));
    }
}

// A height not above 1024 plans a 0 x 0 grid, so only tiles.txt is written and no message is
// shown.
TEST_F(GdiTilerTest, AnImageTooFlatForTilesLeavesAnEmptyTilesFolder)
{
    openImage("flat.png", test::PatternImage(2048, 1024), test::WorldLines(10, 50));
    w->Command21_Click();
    EXPECT_TRUE(machine.prompt.shown.empty());
    EXPECT_EQ(QDir(tiles()).entryList(QDir::Files), QStringList{"tiles.txt"});
    EXPECT_EQ(w->state().PieceSize, 1024);
}

// Ticking Check4 switches the format to PNG even though JPG was chosen; 1024 x 1100 gives one
// column and two rows.
TEST_F(GdiTilerTest, TransparentTilesArePngWithPngWorldFiles)
{
    openImage("photo.jpg", test::PatternImage(1024, 1100), test::WorldLines(10, 50));
    w->Check4->setChecked(true);
    w->Combo2->setEditText("JPG");
    w->Command21_Click();
    EXPECT_TRUE(machine.prompt.shown.empty());
    EXPECT_EQ(w->Combo2->currentText(), "PNG");
    EXPECT_EQ(QDir(tiles()).entryList({"photo_*"}, QDir::Files, QDir::Name),
              QStringList({"photo_1.PNG", "photo_1.pgw", "photo_2.PNG", "photo_2.pgw"}));
}

// Each of the three refusals comes before anything is written, so the Tiles folder never appears.
TEST_F(GdiTilerTest, StopsBeforeWritingWithoutAnImageOrAUsableWorldFile)
{
    // No height: nothing loaded.
    openImage("a.png", test::PatternImage(1100, 1100), test::WorldLines(10, 50));
    w->Label2->setText("");
    machine.prompt.expect("No Image was loaded!");
    w->Command21_Click();

    // No world file: its name is given.
    openImage("b.png", test::PatternImage(1100, 1100));
    // The message text is compared character for character, spelling included.
    machine.prompt.expect("The Reference Worldfile " + data.path()
                          + "/b.pgw does not exits. ZMR cannot continue unless all the tiles have their "
                            "associated worldfiles! ZMr will now stop the conversion!");
    w->Command21_Click();
    EXPECT_EQ(w->state().PieceSize, 1024);

    // A world file that holds no numbers.
    openImage("c.png", test::PatternImage(1100, 1100), {"a", "b", "c", "d", "e", "f"});
    // The exact refusal for an unreadable world file is not fixed here; only its opening naming
    // the file is checked below.
    machine.prompt.expectAny();
    w->Command21_Click();
    EXPECT_TRUE(machine.prompt.shown.back().text.startsWith("The Reference Worldfile " + data.path() + "/c.pgw"));

    EXPECT_TRUE(machine.prompt.allConsumed());
    EXPECT_FALSE(QFileInfo::exists(tiles()));
    EXPECT_TRUE(w->isVisible());
}

// An unknown format fails at every image write, and all failed paths are gathered into one
// message.
TEST_F(GdiTilerTest, FilesThatCannotBeWrittenAreNamed)
{
    openImage("d.png", test::PatternImage(1024, 1100), test::WorldLines(10, 50));
    w->Combo2->setEditText("XYZ");
    machine.prompt.expect("These files could not be written:\n" + tiles() + "/d_1.XYZ\n" + tiles() + "/d_2.XYZ");
    w->Command21_Click();
    // The world files are still there for a format nothing can write.
    EXPECT_TRUE(QFileInfo::exists(tiles() + "/d_1.xyzw"));

    // A file where the folder should be.
    QDir(tiles()).removeRecursively();
    // A plain file named Tiles stops the folder from being made; the message then names that path
    // alone.
    QFile blocker(tiles());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    machine.prompt.expect("These files could not be written:\n" + tiles());
    w->Command21_Click();
    EXPECT_TRUE(machine.prompt.allConsumed());
}

// Opening goes through the file dialog, so the window sets its own labels instead of `openImage`
// doing it.
TEST_F(GdiTilerTest, ATransformAfterTheTilerCutsTheProjectImage)
{
    const QString file = test::MakeImage(path("area.jpg"), 4096, 4096, "gradient:navy-orange");
    test::WriteWorld(path("area.jgw"), test::WorldLines(10, 50));
    machine.dialogs.openAnswers.push_back(file);
    w->mnuFileOpen_Click();
    ASSERT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();

    w->Command21_Click();
    const QStringList tilerFiles = QDir(tiles()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    // 4096 x 4096 plans a 4 x 4 grid of 1024 pieces.
    EXPECT_EQ(tilerFiles.size(), 1 + 2 * 16); // tiles.txt, 16 tiles of 1024 and their world files

    w->Command25_Click();
    EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    EXPECT_TRUE(w->statusText().contains("successfully")) << w->statusText().toStdString();
    // The image's own tree, every level drawn; the tiles folder untouched.
    const QString root = path("area.kml");
    ASSERT_TRUE(QFileInfo::exists(root));
    const test::KmlWalk walk = test::WalkSuperOverlay(root);
    EXPECT_EQ(walk.depth, 5);
    EXPECT_EQ(walk.shallowestLeaf, 5);
    EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();
    const QStringList nodes = test::AllKmlFiles(path("area"));
    EXPECT_EQ(walk.reached, QSet<QString>(nodes.begin(), nodes.end()));
    const test::KmlFile top = test::ParseKml(root);
    ASSERT_TRUE(top.ok) << top.error.toStdString();
    EXPECT_NEAR(top.region.north, 50, 1e-9);
    EXPECT_NEAR(top.region.west, 10, 1e-9);
    EXPECT_NEAR(top.region.south, 50 - 4096 * 0.0001, 1e-9);
    EXPECT_NEAR(top.region.east, 10 + 4096 * 0.0001, 1e-9);
    // The listing must match the one taken before Command25, entry for entry.
    EXPECT_EQ(QDir(tiles()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), tilerFiles);
}

// A third of the JPEG bytes are kept, so the decoder stops early and its reason appears inside the
// message.
TEST_F(GdiTilerTest, ADamagedImageStopsTheTilerWithItsReason)
{
    const QString whole = path("whole.jpg");
    ASSERT_TRUE(test::PatternImage(2048, 2048).save(whole, "JPG", 95));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString file = path("cut short.jpg");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() / 3));
    out.close();
    test::WriteWorld(path("cut short.jgw"), test::WorldLines(10, 50));
    w->Projectimage->setText(file);
    w->Label1->setText("2048");
    w->Label2->setText("2048");
    w->imagename->setText("cut short");
    w->projdir->setText(data.path());

    machine.prompt.expect("The image " + file
                          + " is damaged (Premature end of JPEG file), so its tiles would not show it. No tile "
                            "was written.");
    w->Command21_Click();
    EXPECT_TRUE(machine.prompt.allConsumed());
    EXPECT_FALSE(QFileInfo::exists(tiles()));
    EXPECT_TRUE(w->isVisible());

    // The same image whole is cut.
    w->Projectimage->setText(whole);
    w->imagename->setText("whole");
    test::WriteWorld(path("whole.jgw"), test::WorldLines(10, 50));
    w->Command21_Click();
    EXPECT_TRUE(machine.prompt.shown.size() == 1) << machine.prompt.texts().join("|").toStdString();
    EXPECT_EQ(QDir(tiles()).entryList({"whole_*.JPG"}, QDir::Files).size(), 4);
}

// --- The copy commands. ---

TEST_F(GdiTilerTest, StretchCopiesTheRectangleCountingSourceRowsFromTheBottom)
{
    // The eight boxes hold destination x, y, width, height, then source x, y, width, height, with
    // source y counted from the image's bottom. For the 3072 image, srcY 2048 with height 1024
    // covers the top rows 0 to 1023, and srcY 0 the bottom block.
    const QImage source = test::PatternImage(3072, 3072);
    const QImage squares = squaresImage(1024, 256);
    const struct {
        const char* name;
        const QImage* source;
        std::array<const char*, 8> boxes;
        std::function<void(const QImage&)> check;
    } rows[] = {
        {"north-west block", &source, {"0", "0", "1024", "1024", "0", "2048", "1024", "1024"},
         [&](const QImage& p) { EXPECT_TRUE(p == source.copy(0, 0, 1024, 1024)); }},
        {"south-west block", &source, {"0", "0", "1024", "1024", "0", "0", "1024", "1024"},
         [&](const QImage& p) { EXPECT_TRUE(p == source.copy(0, 2048, 1024, 1024)); }},
        {"east of the centre", &source, {"0", "0", "1024", "1024", "2048", "1024", "1024", "1024"},
         [&](const QImage& p) { EXPECT_TRUE(p == source.copy(2048, 1024, 1024, 1024)); }},
        {"shrunk to half", &squares, {"0", "0", "512", "512", "0", "0", "1024", "1024"},
         [&](const QImage& p) {
             // Halving maps the centre of square i, at 128 + 256 i, to 64 + 128 i; past 512
             // nothing was drawn, so the blank pixel remains.
             for (int j = 0; j < 4; ++j)
                 for (int i = 0; i < 4; ++i)
                     EXPECT_EQ(p.pixel(64 + 128 * i, 64 + 128 * j), squares.pixel(128 + 256 * i, 128 + 256 * j))
                         << i << "," << j;
             EXPECT_EQ(p.pixel(700, 700), kBlankPixel);
         }},
        {"moved in the destination", &squares, {"100", "200", "256", "256", "0", "768", "256", "256"},
         [&](const QImage& p) {
             // srcY 768 with height 256 on a 1024 image is rows 0 to 255 from the top, so source
             // (0, 0) lands at the destination corner (100, 200).
             EXPECT_EQ(p.pixel(100, 200), squares.pixel(0, 0));
             EXPECT_EQ(p.pixel(355, 455), squares.pixel(255, 255));
             EXPECT_EQ(p.pixel(99, 200), kBlankPixel);
         }},
    };
    // Box order here matches the order of the copy rectangle's numbers.
    QLineEdit* boxes[] = {w->Text3, w->Text4, w->Text5, w->Text6, w->Text7, w->Text8, w->Text9, w->Text10};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // PieceSize sets the destination's size, and clearing Picture2 makes every pixel outside
        // the copy blank.
        w->state().PieceSize = 1024;
        w->Picture2->clearPicture();
        w->picDisplay->setPicture(*r.source);
        for (size_t i = 0; i < 8; ++i)
            boxes[i]->setText(r.boxes[i]);
        w->Command5_Click();
        const QImage piece = w->Picture2->picture();
        ASSERT_EQ(piece.size(), QSize(1024, 1024));
        r.check(piece);
    }
    EXPECT_TRUE(machine.prompt.shown.empty());
}

// The destination is rebuilt blank only for a 2048 piece while SizeClass2048 is 0; otherwise the
// old red picture stays under the copy.
TEST_F(GdiTilerTest, A2048PieceOutsideThe2048ClassStartsFromACleanBox)
{
    const struct {
        float sizeClass2048;
        int32_t piece;
        bool keepsOld;
    } rows[] = {{0, 2048, false}, {1, 2048, true}, {0, 1024, true}};
    QImage red(2048, 2048, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    const QImage source = test::PatternImage(64, 64);
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.sizeClass2048 << " / " << r.piece);
        w->state().SizeClass2048 = r.sizeClass2048;
        w->state().PieceSize = r.piece;
        w->Picture2->setPicture(red);
        w->picDisplay->setPicture(source);
        for (QLineEdit* box : {w->Text3, w->Text4, w->Text7, w->Text8})
            box->setText("48");
        for (QLineEdit* box : {w->Text5, w->Text6, w->Text9, w->Text10})
            box->setText("16");
        w->Command5_Click();
        const QImage piece = w->Picture2->picture();
        EXPECT_EQ(piece.size(), QSize(r.piece, r.piece));
        // Source y 48 with height 16 on a 64-row image counts from the bottom to row 0 from the
        // top, so source (48, 0) lands at (48, 48).
        EXPECT_EQ(piece.pixel(48, 48), source.pixel(48, 0));
        EXPECT_EQ(piece.pixel(100, 100), r.keepsOld ? qRgb(255, 0, 0) : kBlankPixel);
    }
}

TEST_F(GdiTilerTest, EachCopyCommandHasItsOwnBoxes)
{
    // Member pointers let one loop drive each command with its own source and destination boxes.
    const struct {
        const char* name;
        void (MainWindow::*handler)();
        PictureBox* MainWindow::*source;
        PictureBox* MainWindow::*destination;
    } rows[] = {
        {"StretchDIBits", &MainWindow::Command5_Click, &MainWindow::picDisplay, &MainWindow::Picture2},
        {"StretchDIBits2", &MainWindow::Command4_Click, &MainWindow::Picture2, &MainWindow::Picture3},
        {"StretchDIBits3", &MainWindow::Command7_Click, &MainWindow::Picture4, &MainWindow::Picture3},
    };
    const QImage source = test::PatternImage(300, 300);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (PictureBox* box : {w->picDisplay, w->Picture2, w->Picture3, w->Picture4})
            box->clearPicture();
        w->state().PieceSize = 256;
        for (QLineEdit* box : {w->Text3, w->Text4, w->Text7, w->Text8})
            box->setText("0");
        for (QLineEdit* box : {w->Text5, w->Text6, w->Text9, w->Text10})
            box->setText("256");

        // An empty source box is reported and the program goes on.
        machine.prompt.expect("9 Subscript out of range");
        (w.get()->*r.handler)();
        EXPECT_TRUE((w.get()->*r.destination)->picture().isNull());

        (w.get()->*r.source)->setPicture(source);
        (w.get()->*r.handler)();
        // 300 - 0 - 256 = 44, so the copied rows start 44 down from the top of the source.
        EXPECT_TRUE((w.get()->*r.destination)->picture() == source.copy(0, 44, 256, 256));
    }
    EXPECT_EQ(w->Command5->text(), "StretchDIBits");
    EXPECT_EQ(w->Command21->text(), "Splitorigional");
    EXPECT_TRUE(machine.prompt.allConsumed());
}

// Command6 splits the 512 picture into four 256 quadrants saved as base_1 to base_4 in
// Sgroup1Path, in the order north-west, north-east, south-west, south-east.
TEST_F(GdiTilerTest, ScaleAndSplitSavesTheFourQuadrants)
{
    QImage quadrants(512, 512, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(220, 20, 20), qRgb(20, 220, 20), qRgb(20, 20, 220), qRgb(220, 220, 20)};
    {
        QPainter painter(&quadrants);
        painter.fillRect(0, 0, 256, 256, colours[0]);
        painter.fillRect(256, 0, 256, 256, colours[1]);
        painter.fillRect(0, 256, 256, 256, colours[2]);
        painter.fillRect(256, 256, 256, 256, colours[3]);
    }
    // The ampersand and percent sign in the folder name check that the save path is used as given.
    const QString folder = path("S & 50%");
    ASSERT_TRUE(QDir().mkpath(folder));
    w->state().Sgroup1Path = folder;
    w->state().Level1024Name = "base";
    w->Combo2->setEditText("JPG");

    // Nothing in the source box yet.
    machine.prompt.expect("9 Subscript out of range");
    w->Command6_Click();
    EXPECT_TRUE(QDir(folder).isEmpty());

    w->Picture4->setPicture(quadrants);
    w->Command6_Click();
    EXPECT_TRUE(machine.prompt.allConsumed());
    EXPECT_EQ(w->state().PieceSize, 256);
    EXPECT_EQ(w->Text7->text(), "256");
    EXPECT_EQ(w->Text8->text(), "0");
    for (int q = 1; q <= 4; ++q) {
        SCOPED_TRACE(q);
        const QString file = folder + "/base_" + QString::number(q) + ".JPG";
        Picture saved;
        saved.read(QFile::encodeName(file).toStdString());
        EXPECT_EQ(saved.magick(), "JPEG");
        EXPECT_EQ(saved.quality(), 85u);
        const QImage image = ImageOfPicture(saved);
        ASSERT_EQ(image.size(), QSize(256, 256));
        const QRgb centre = image.pixel(128, 128);
        const QRgb want = colours[q - 1];
        // JPEG loss is allowed up to 8 per channel at each quadrant's centre.
        EXPECT_NEAR(qRed(centre), qRed(want), 8);
        EXPECT_NEAR(qGreen(centre), qGreen(want), 8);
        EXPECT_NEAR(qBlue(centre), qBlue(want), 8);
    }
    // Picture3 is left holding the last, south-east quadrant.
    EXPECT_EQ(w->Picture3->picture().pixel(10, 10), colours[3]);
}

} // namespace
} // namespace zr
