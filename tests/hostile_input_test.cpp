// Hostile input: small files made here that claim far more than they hold,
// never end, or hide something else than a number in a world file. Each must
// give its refusal or message and leave nothing behind.
#include "imagery/ImageMeasure.h"
#include "kml_pyramid_fixture.h"
#include "platform/Magick.h"
#include "shell/MagickEnv.h"
#include "support/FakePlatform.h"
#include "support/HugeImages.h"
#include "support/IntakeFixtures.h"
#include "support/StandInTools.h"
#include "support/WindowFixture.h"
#include "tiling/LargeImageCut.h"

#include <Magick++.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace zr {
namespace {

using namespace zr::test;

// ---------------------------------------------------------------------------
// World files, as the KML writer meets them: their text would reach the KML.

QByteArray Lines(const QList<QByteArray>& lines)
{
    QByteArray out;
    for (const QByteArray& l : lines)
        out += l + "\r\n";
    return out;
}

QString Unusable(const QString& path, const QString& why)
{
    return QStringLiteral("The Reference Worldfile ") + path + QStringLiteral(" cannot be used: ") + why
        + QStringLiteral(". A worldfile holds six numbers, one per line. No KML file was written.");
}

struct WorldRow {
    const char* name;
    std::function<void(const QString& path)> make;
    std::function<QString(const QString& path)> message;
};

const WorldRow kWorldRows[] = {
    // Neither waits in open() for a writer nor reads without end.
    {"FIFO",
     [](const QString& p) { ASSERT_EQ(mkfifo(QFile::encodeName(p).constData(), 0644), 0); },
     [](const QString& p) { return "57 Device I/O error: " + p + " is not a regular file"; }},
    {"device",
     [](const QString& p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); },
     [](const QString& p) { return "57 Device I/O error: " + p + " is not a regular file"; }},
    {"vertical tab before 10",
     [](const QString& p) { WriteBytes(p, Lines({"0.001", "0", "0", "-0.001", "\v10", "50"})); },
     [](const QString& p) { return Unusable(p, "line 5 reads \"\\x0b10\", which is not a number"); }},
    {"+-10",
     [](const QString& p) { WriteBytes(p, Lines({"0.001", "0", "0", "-0.001", "+-10", "50"})); },
     [](const QString& p) { return Unusable(p, "line 5 reads \"+-10\", which is not a number"); }},
    // East and south would overflow to infinity and print as 0.
    {"pixel size 1e305",
     [](const QString& p) { WriteBytes(p, Lines({"1e305", "0", "0", "-1e305", "10", "50"})); },
     [](const QString& p) { return Unusable(p, "its pixel width (line 1) gives the image no finite extent"); }},
    // Quoted by a short excerpt, not whole.
    {"10 MB line of digits",
     [](const QString& p) { WriteBytes(p, QByteArray(10 << 20, '9')); },
     [](const QString& p) {
         return Unusable(p, "line 1 does not end within the first 4096 bytes of the file "
                            "(\"999999999999999999999999...\")");
     }},
};

TEST(HostileWorldFile, EachIsRefusedWithItsMessageAndNoKmlIsWritten)
{
    for (const WorldRow& row : kWorldRows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir tmp;
        const QString folder = tmp.path() + "/tiles";
        MakePyramidFolders(folder, TileClass::Size2048);
        WriteBytes(folder + "/a.jpg", QByteArray());
        const QString world = folder + "/a.jgw";
        row.make(world);
        const QString root = folder + "/proj.kml";
        WriteBytes(root, "previous root");

        KmlRunRequest request;
        request.tileClass = TileClass::Size2048;
        request.tilesdirr = folder;
        request.projname = "proj";
        request.levelPath = folder;
        const KmlWriteResult r = WriteSuperOverlay(request);
        EXPECT_FALSE(r.written);
        EXPECT_EQ(r.messages, QStringList({row.message(world)}));
        EXPECT_EQ(r.nodeFilesWritten, 0);
        EXPECT_EQ(ReadBytes(root), QByteArray("previous root"));
    }
}

// The single-image opener meets a world file it cannot read: the failure
// policy shows its number and description, and the opening ends there
// without a reset.
TEST_F(StartedWindowTest, AnUnreadableWorldFileEndsTheOpeningWithoutAReset)
{
    const QString image = MakeImage(path("area.jpg"), 1024, 1024);
    ASSERT_EQ(mkfifo(QFile::encodeName(path("area.jgw")).constData(), 0644), 0);
    w->projname->setText("Survey");
    machine.prompt.expect("57 Device I/O error: " + path("area.jgw") + " is not a regular file");
    machine.dialogs.openAnswers.push_back(image);
    w->mnuFileOpen_Click();
    EXPECT_TRUE(machine.prompt.allConsumed());
    EXPECT_EQ(w->projname->text(), "Survey"); // a reset would make it "Default"
    EXPECT_EQ(w->Projectimage->text(), image);
    EXPECT_EQ(w->statusText(), "...");
    EXPECT_NE(w->Label1->text(), "1024"); // not measured
}

// ---------------------------------------------------------------------------
// Images, as measuring meets them.

QByteArray Le16(uint16_t v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray Le32(uint32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray Le64(uint64_t v)
{
    QByteArray b(8, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
// A 65-byte PNG whose header claims 100000 x 100000 pixels, with an empty
// zlib stream for its data.
QByteArray ClaimingPng()
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8)
        + PngChunk("IHDR", Be32(100000) + Be32(100000) + QByteArray("\x08\x02\x00\x00\x00", 5))
        + PngChunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8))
        + PngChunk("IEND", {});
}

// A 540-byte BigTIFF claiming the same.
QByteArray ClaimingBigTiff()
{
    const auto entry = [](uint16_t tag, uint16_t type, uint64_t value) {
        return Le16(tag) + Le16(type) + Le64(1) + Le64(value);
    };
    QByteArray b = QByteArray("II\x2b\x00", 4) + Le16(8) + Le16(0) + Le64(16) + Le64(9);
    b += entry(256, 4, 100000) + entry(257, 4, 100000) + entry(258, 3, 8) + entry(259, 3, 1)
        + entry(262, 3, 1) + entry(273, 16, 400) + entry(277, 3, 1) + entry(278, 4, 100000)
        + entry(279, 16, 10000000000ull) + Le64(0);
    b.append(540 - b.size(), '\0');
    return b;
}

struct TiffTag {
    uint16_t tag, type;
    uint32_t count;
    QByteArray value; // the four value bytes
};

// A whole 16 x 8 grey little-endian TIFF with the given size tags in front.
QByteArray SmallTiff(const std::vector<TiffTag>& sizeTags)
{
    const uint32_t w = 16, h = 8;
    std::vector<TiffTag> tags = sizeTags;
    const auto shortValue = [](uint16_t v) { return Le16(v) + Le16(0); };
    for (const TiffTag& t : std::vector<TiffTag>{{258, 3, 1, shortValue(8)}, {259, 3, 1, shortValue(1)},
                                                 {262, 3, 1, shortValue(1)}, {273, 4, 1, QByteArray()},
                                                 {277, 3, 1, shortValue(1)}, {278, 4, 1, Le32(h)},
                                                 {279, 4, 1, Le32(w * h)}})
        tags.push_back(t);
    const uint32_t data = 8 + 2 + uint32_t(tags.size()) * 12 + 4;
    QByteArray b = QByteArray("II*\0", 4) + Le32(8) + Le16(uint16_t(tags.size()));
    for (const TiffTag& t : tags)
        b += Le16(t.tag) + Le16(t.type) + Le32(t.count) + (t.tag == 273 ? Le32(data) : t.value);
    b += Le32(0);
    for (uint32_t i = 0; i < w * h; ++i)
        b.append(char(i * 13));
    return b;
}

struct ImageRow {
    const char* name;
    const char* file;
    QByteArray bytes;
    std::optional<std::pair<int, int>> size; // nullopt: refused
    MeasureRoute route = MeasureRoute::Header;
    // Claims: read from the header only (100000 x 100000), never decoded
    // into a pixel cache.
    bool claim = false;
};

class HostileImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch_.isValid());
        // The options dialog's smallest choices, and a scratch folder to watch.
        SetMagickTmpDir(scratch_.path());
        SetMagickDiskLimit(DiskLimitValue("1"));
        SetMagickMemoryLimit(MemoryLimitValue("128"));
        SetMagickMapLimit(kMapLimitValue);
    }
    void TearDown() override
    {
        SetMagickMemoryLimit("2048MiB");
        SetMagickDiskLimit("100GiB");
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString p = files_.filePath(name);
        WriteBytes(p, bytes);
        return p;
    }
    QTemporaryDir scratch_, files_;
    FakeMachine machine_;
};

TEST_F(HostileImage, EachIsMeasuredAsItsFormatSaysOrRefused)
{
    QByteArray fill = QByteArray("\xff\xd8", 2) + QByteArray(8 << 20, char(0xff));
    const ImageRow rows[] = {
        {"PNG claiming 100000 x 100000", "claim.png", ClaimingPng(), std::pair{100000, 100000},
         MeasureRoute::Identify, true},
        {"BigTIFF claiming 100000 x 100000", "claim.tif", ClaimingBigTiff(), std::pair{100000, 100000},
         MeasureRoute::Identify, true},
        {"JPEG of 8 MB of fill bytes", "fill.jpg", fill, std::nullopt},
        // TIFF fields as the format defines them, and as libtiff reads them.
        {"width typed BYTE", "byte.tif", SmallTiff({{256, 1, 1, QByteArray("\x10\x08\x00\x00", 4)}, {257, 4, 1, Le32(8)}}),
         std::pair{16, 8}},
        {"width typed SHORT", "short.tif",
         SmallTiff({{256, 3, 1, QByteArray("\x10\x00\x00\x08", 4)}, {257, 3, 1, QByteArray("\x08\x00\x00\x01", 4)}}),
         std::pair{16, 8}},
        {"width given twice", "twice.tif", SmallTiff({{256, 4, 1, Le32(16)}, {256, 4, 1, Le32(32)}, {257, 4, 1, Le32(8)}}),
         std::pair{16, 8}},
        // Doubtful for the header reader: handed to ImageMagick.
        {"width typed SLONG", "slong.tif", SmallTiff({{256, 9, 1, Le32(16)}, {257, 4, 1, Le32(8)}}), std::pair{16, 8},
         MeasureRoute::Identify},
        {"width of two values", "two.tif",
         SmallTiff({{256, 3, 2, QByteArray("\x10\x00\x20\x00", 4)}, {257, 4, 1, Le32(8)}}), std::nullopt},
    };
    for (const ImageRow& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = write(row.file, row.bytes);
        const auto m = Loadf(file, machine_.programDir(), machine_.processes, machine_.events);
        if (!row.size) {
            EXPECT_FALSE(m);
        } else {
            ASSERT_TRUE(m);
            EXPECT_EQ(int(m->route), int(row.route));
            EXPECT_EQ(m->info.width, row.size->first);
            EXPECT_EQ(m->info.height, row.size->second);
            // ImageMagick (libtiff) reads the same size; a claim is measured
            // from the header alone, whatever the budget, and never decoded.
            if (!row.claim) {
                const MagickResult im = MagickIdentify({"-format", "%w,%h", file});
                EXPECT_EQ(im.output.toStdString(),
                          QStringLiteral("%1,%2").arg(row.size->first).arg(row.size->second).toStdString());
            }
        }
        EXPECT_EQ(QDir(scratch_.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "cache left behind";
    }
}

// Where something does decode a claim, the limits the options dialog set are
// the ones the running ImageMagick keeps: no cache of 80 GB is begun.
TEST_F(HostileImage, ADecodeOfAClaimStopsAtTheDialogsLimits)
{
    for (const auto& [name, bytes] : {std::pair{"claim.png", ClaimingPng()}, std::pair{"claim.tif", ClaimingBigTiff()}}) {
        SCOPED_TRACE(name);
        Magick::Image image;
        std::string reason;
        try {
            image.read(write(name, bytes).toStdString());
        } catch (const Magick::Exception& e) {
            reason = e.what();
        }
        EXPECT_NE(reason.find("cache resources exhausted"), std::string::npos) << reason;
        EXPECT_EQ(QDir(scratch_.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}


// A TIFF that holds less than it claims is refused by the cut at its first
// missing strip or tile: at once, before any cache is begun, and nothing of
// it is left.
TEST_F(HostileImage, ACutOfATiffCutShortIsRefusedAtOnce)
{
    const WorldFile world = *ParseWorldFile(WorldLines(10, 50, 0.0001)).file;
    // A tiled RGB GeoTIFF as GDAL writes it, its directory in front.
    const QString half = files_.filePath("half.tif");
    const QString plain = MakeImage(files_.filePath("plain.png"), 3000, 2100, "gradient:red-blue");
    const ToolRun made = RunTool("gdal_translate", {"-q", "-of", "GTiff", "-co", "TILED=YES", "-co", "COMPRESS=DEFLATE",
                                                    "-a_srs", "EPSG:4326", "-a_ullr", "10", "50", "10.3", "49.79", plain, half},
                                 files_.path());
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    {
        QFile f(half);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 2));
    }
    const struct {
        const char* name;
        QString file;
        int side[2];
        const char* reason;
    } cases[] = {
        {"BigTIFF of 540 bytes claiming 100000 x 100000", write("claim.tif", ClaimingBigTiff()), {100000, 100000},
         "strip 0"},
        {"GeoTIFF cut in half", half, {3000, 2100}, "tile "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = files_.filePath(QStringLiteral("slices %1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkdir(folder));
        const auto grid = MakeSliceGrid(c.side[0], c.side[1], SliceSizeFor(c.side[0], c.side[1]));
        ASSERT_TRUE(grid);
        QElapsedTimer t;
        t.start();
        const auto failures = CutLargeImage({c.file, *grid, {folder, "cut", "JPG"}, world});
        EXPECT_LT(t.elapsed(), 10000);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_TRUE(failures.front().reason.contains(c.reason)) << failures.front().reason.toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(QDir(scratch_.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "cache left behind";
    }
}


// A TIFF far larger decoded than ImageMagick may hold is cut all the same:
// its rows come a row of tiles at a time, and only the tiles being made are
// held.
TEST_F(HostileImage, ATiffLargerThanTheLimitsIsCutInBands)
{
    const QString tiff = files_.filePath("large.tif");
    const ToolRun made = RunTool("gdal_create", {"-q", "-of", "GTiff", "-outsize", "4200", "4200", "-bands", "3", "-burn", "40",
                                                 "-burn", "120", "-burn", "200", "-co", "TILED=YES", "-co", "COMPRESS=DEFLATE",
                                                 "-a_srs", "EPSG:4326", "-a_ullr", "10", "50", "10.42", "49.58", tiff},
                                 files_.path());
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    // 4200 x 4200 pixels of 8 bytes are 135 MiB; ImageMagick may hold 96.
    SetMagickMemoryLimit("32MiB");
    SetMagickMapLimit("32MiB");
    SetMagickDiskLimit("32MiB");
    bool wholeRead = true;
    try {
        Magick::Image whole;
        whole.read(tiff.toStdString());
    } catch (const Magick::Error&) {
        wholeRead = false;
    }
    EXPECT_FALSE(wholeRead);

    const QString folder = files_.filePath("slices");
    ASSERT_TRUE(QDir().mkdir(folder));
    const auto grid = MakeSliceGrid(4200, 4200, SliceSizeFor(4200, 4200));
    ASSERT_TRUE(grid);
    const SliceNaming names{folder, "large", "JPG"};
    const auto failures = CutLargeImage({tiff, *grid, names, *ParseWorldFile(WorldLines(10, 50, 0.0001)).file});
    // The slices are checked with room to read them.
    SetMagickMapLimit(kMapLimitValue);
    SetMagickMemoryLimit("2048MiB");
    SetMagickDiskLimit("100GiB");
    ASSERT_TRUE(failures.empty()) << failures.front().text().toStdString();
    EXPECT_EQ(QDir(folder).entryList({"*.JPG"}, QDir::Files).size(), grid->count());
    Magick::Image first(names.slicePath(0).toStdString());
    const Magick::ColorRGB c = first.pixelColor(10, 10);
    EXPECT_NEAR(c.red() * 255, 40, 2);
    EXPECT_NEAR(c.green() * 255, 120, 2);
    EXPECT_NEAR(c.blue() * 255, 200, 2);
}

} // namespace
} // namespace zr
