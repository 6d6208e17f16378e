// Hostile input: small files made here that claim far more than they hold,
// never end, or hide something else than a number in a world file. Each must
// give its refusal or message and leave nothing behind.
#include "imagery/ImageMeasure.h"
#include "imagery/WorldFile.h"
#include "kml_pyramid_fixture.h"
#include "platform/Magick.h"
#include "tiling/pyramid/GridCut.h"
#include "tiling/slices/LargeImageCut.h"
#include "tiling/slices/SliceGrid.h"
#include "tiling/sources/PngRowReader.h"
#include "tiling/sources/SourceClaims.h"
#include "shell/MagickEnv.h"
#include "support/FakePlatform.h"
#include "support/HugeImages.h"
#include "support/IntakeFixtures.h"
#include "support/StandInTools.h"
#include "support/WindowFixture.h"
#include "tiling/slices/LargeImageCut.h"

#include <Magick++.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QtEndian>
#include <gtest/gtest.h>
#include <cstdio>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

QString OffGlobe(const QString& path, const QString& why)
{
    return QStringLiteral("The Reference Worldfile ") + path + QStringLiteral(" does not place its tile on the globe: ")
        + why + QStringLiteral(". No KML file was written.");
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
    // A box that is no place on the globe, though its corner is: the tile is
    // 2048 pixels high.
    {"pixel height 0",
     [](const QString& p) { WriteBytes(p, Lines({"0.001", "0", "0", "0", "10", "50"})); },
     [](const QString& p) { return OffGlobe(p, "its line 4, the pixel height, is 0"); }},
    {"south edge past the pole",
     [](const QString& p) { WriteBytes(p, Lines({"0.0001", "0", "0", "-0.0001", "10", "-89.9"})); },
     [](const QString& p) {
         return OffGlobe(p, "the south edge of the image's 2048 pixel rows lies at latitude -90.1048, beyond -90");
     }},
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

// ---------------------------------------------------------------------------
// Sources that claim far more than they hold, as the large-image cut meets
// them: refused from the header within seconds by either engine, with
// nothing written, no temporary file left and no pixel cache begun.

// A PNG of colour type 3 (a palette): ImageMagick reads it, not the row reader.
QByteArray ClaimingPalettePng()
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8)
        + PngChunk("IHDR", Be32(100000) + Be32(100000) + QByteArray("\x08\x03\x00\x00\x00", 5))
        + PngChunk("PLTE", QByteArray("\x00\x00\x00\xff\xff\xff", 6))
        + PngChunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + PngChunk("IEND", {});
}

QStringList EveryFileUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size() + 1);
    return files;
}

TEST_F(HostileImage, AClaimIsRefusedBeforeAnythingIsCut)
{
    const struct {
        const char* name;
        std::function<QString(const QString& folder)> make;
        int side;
        bool boundByItsHeader; // the format's header bounds what the file can hold
    } rows[] = {
        {"JPEG claiming 60000 x 60000", [](const QString& d) { return MakeHugeJpeg(d + "/claim.jpg", 60000); }, 60000,
         true},
        {"RGB PNG claiming 100000 x 100000",
         [&](const QString&) { return write("rgb.png", ClaimingPng()); }, 100000, true},
        {"palette PNG claiming 100000 x 100000",
         [&](const QString&) { return write("palette.png", ClaimingPalettePng()); },
         100000, true},
        {"BigTIFF claiming 100000 x 100000",
         [&](const QString&) { return write("claim.tif", ClaimingBigTiff()); }, 100000, true},
        {"GIF claiming 60000 x 60000", [](const QString& d) { return MakeHugeGif(d + "/claim.gif", 60000); }, 60000,
         false},
    };
    const WorldFile world = *ParseWorldFile(WorldLines(10, 50, 0.0001)).file;
    for (const auto& row : rows) {
        for (const CutEngine engine : {CutEngine::InMemory, CutEngine::ArgumentLists}) {
            SCOPED_TRACE(testing::Message() << row.name << (engine == CutEngine::InMemory ? ", in memory" : ", arguments"));
            const QString source = row.make(files_.path());
            ASSERT_LT(QFileInfo(source).size(), 4096);
            QTemporaryDir out;
            const SliceNaming names{out.path(), "claim", "JPG"};
            const auto grid = MakeSliceGrid(row.side, row.side, SliceSizeFor(row.side, row.side));
            ASSERT_TRUE(grid);
            LargeImageCut cut;
            cut.image = source;
            cut.grid = *grid;
            cut.names = names;
            cut.world = world;
            cut.engine = engine;
            QElapsedTimer clock;
            clock.start();
            const std::vector<StepFailure> failures = CutLargeImage(cut);
            const qint64 took = clock.elapsed();
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].step.toStdString(), "crop");
            EXPECT_FALSE(failures[0].reason.isEmpty());
            if (row.boundByItsHeader) {
                // Refused from the header, before a row is decoded.
                EXPECT_TRUE(failures[0].reason.endsWith("pixels its header claims")) << failures[0].reason.toStdString();
            } else {
                // Its header gives no bound: the limits refuse its cache, in a
                // few milliseconds here, and only the time shows that no cache
                // of its size was filled.
                EXPECT_LT(took, 10000);
            }
            EXPECT_EQ(EveryFileUnder(out.path()).join(",").toStdString(), "");
            EXPECT_EQ(EveryFileUnder(scratch_.path()).join(",").toStdString(), "") << "cache left behind";
        }
    }
}

// The genuine files nearest to those bounds, black and coded as tightly as
// their encoders can, are not taken for claims.
TEST_F(HostileImage, TheMostCompressedGenuineFilesAreNoClaims)
{
    const struct {
        const char* file;
        QStringList options;
    } rows[] = {
        {"black.png", {"-type", "bilevel", "-define", "png:compression-level=9", "-define", "png:bit-depth=1"}},
        {"black.jpg", {"-quality", "50"}},
        {"grey.jpg", {"-type", "grayscale", "-interlace", "JPEG", "-quality", "50"}},
        {"bilevel.tif", {"-type", "bilevel", "-compress", "none"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const QString file = files_.filePath(row.file);
        ASSERT_TRUE(MagickConvert(QStringList{"-size", "2048x2048", "xc:black"} + row.options + QStringList{file}).ok);
        const std::optional<ImageError> refused = ClaimBeyondFile(file);
        EXPECT_FALSE(refused) << refused->reason.toStdString();
    }
    // And the refusal names what the file holds and what it claims.
    const std::optional<ImageError> claim = ClaimBeyondFile(write("claim.tif", ClaimingBigTiff()));
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->reason.toStdString(), "the file holds 540 bytes, too few for the 100000 x 100000 pixels its header claims");
}

// A source whose data ends early, its header whole: the read stops at the
// first missing row. The cells below it never begin, nothing of the source
// is kept, and no temporary slice file is left.
TEST_F(HostileImage, ACutStopsAtTheFirstMissingRow)
{
    const struct {
        const char* name;
        const char* file;
        const char* format; // of the slices
        QStringList begun;  // the cells whose rows began
    } rows[] = {
        {"JPEG (libjpeg's end of data)", "cut.jpg", "JPG", {"0", "1"}},
        {"RGB PNG (the row reader)", "cut.png", "PNG", {"0", "1"}},
        // ImageMagick's reader finds the strips short before its first row.
        {"uncompressed TIFF", "cut.tif", "TIF", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString source = files_.filePath(row.file);
        ASSERT_TRUE(MagickConvert({"-seed", "3", "-size", "2048x2048", "xc:gray", "+noise", "Random", "-depth", "8",
                                   "-type", "TrueColor", "-quality", "92", QString(row.file).endsWith("png")
                                       ? "PNG24:" + source : source})
                        .ok);
        // A fifth of the data: the rows end within the first row of cells.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 5));
        f.close();

        QTemporaryDir out;
        GridCutRequest request;
        GridSource grid;
        grid.path = source;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                GridCell cell;
                cell.x = x * 1024;
                cell.y = y * 1024;
                cell.edge = 1024;
                cell.slicePath = out.filePath(QStringLiteral("s_%1.%2").arg(y * 2 + x).arg(row.format));
                cell.sliceFormat = row.format;
                cell.text = y * 2 + x;
                grid.cells.push_back(cell);
                request.texts << QString::number(y * 2 + x);
            }
        }
        request.sources.push_back(grid);
        QStringList begun;
        const SplitCallbacks callbacks{[&](const QString& t) { begun << t; }, {}};
        const GridCutResult r = CutGrid(request, callbacks);
        ASSERT_EQ(r.sources.size(), 1u);
        ASSERT_TRUE(r.sources[0].error);
        EXPECT_FALSE(r.sources[0].error->reason.isEmpty());
        EXPECT_EQ(begun.join(",").toStdString(), row.begun.join(",").toStdString());
        EXPECT_EQ(EveryFileUnder(out.path()).join(",").toStdString(), "");
        EXPECT_EQ(EveryFileUnder(scratch_.path()).join(",").toStdString(), "");
    }
}

// ---------------------------------------------------------------------------
// A PNG chunk whose length field claims 1.4 GB in a file of a few bytes: the
// measure and the row reader refuse it without allocating more than a few
// megabytes. Each runs in a child process whose peak address space starts
// at its size when forked.

int64_t StatusKiB(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    int64_t value = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            value = std::strtoll(line + n + 1, nullptr, 10);
    }
    std::fclose(f);
    return value;
}

// The growth of the peak address space while step runs in a child, in MiB;
// the child's step must return true. -1 when the child failed.
int PeakGrowthMiB(const std::function<bool()>& step)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        const int64_t before = StatusKiB("VmSize");
        const bool ok = step();
        const int64_t growth = (StatusKiB("VmPeak") - before) / 1024;
        const int value = ok && before > 0 ? int(std::min<int64_t>(growth, 1 << 20)) : -1;
        (void)!::write(pipe[1], &value, sizeof value);
        ::_exit(0);
    }
    ::close(pipe[1]);
    int value = -1;
    if (::read(pipe[0], &value, sizeof value) != sizeof value)
        value = -1;
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return value;
}

TEST_F(HostileImage, AChunkLengthOfGigabytesCostsNoMemory)
{
    const QByteArray hostile = QByteArray("\x89PNG\r\n\x1a\n", 8)
        + PngChunk("IHDR", Be32(16) + Be32(16) + QByteArray("\x08\x02\x00\x00\x00", 5)) + Be32(1400000000)
        + "tEXt" + "Title";
    // ImageMagick reads nothing of a PNG under 61 bytes: the second is long
    // enough for it.
    for (const QByteArray& bytes : {hostile, hostile + QByteArray(64 - hostile.size(), 'x')}) {
        SCOPED_TRACE(bytes.size());
        const QString file = write("text.png", bytes);
        EXPECT_LT(PeakGrowthMiB([&] {
                      return !Loadf(file, machine_.programDir(), machine_.processes, machine_.events);
                  }),
                  64)
            << "measured, or measured with a large allocation";
        EXPECT_LT(PeakGrowthMiB([&] {
                      FILE* f = std::fopen(QFile::encodeName(file).constData(), "rb");
                      const bool refused = f && !PngRowReader::Open(f);
                      if (f)
                          std::fclose(f);
                      return refused;
                  }),
                  64)
            << "opened, or opened with a large allocation";
    }
    // The growth is seen: a step that takes 256 MiB shows it.
    EXPECT_GE(PeakGrowthMiB([] {
                  void* block = std::malloc(256 << 20);
                  const bool ok = block != nullptr;
                  std::free(block);
                  return ok;
              }),
              250);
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
         "too few for the 100000 x 100000 pixels"},
        {"GeoTIFF cut in half", half, {3000, 2100}, "tile "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = files_.filePath(QStringLiteral("slices %1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkdir(folder));
        const auto grid = MakeSliceGrid(c.side[0], c.side[1], SliceSizeFor(c.side[0], c.side[1]));
        ASSERT_TRUE(grid);
        const auto failures = CutLargeImage({c.file, *grid, {folder, "cut", "JPG"}, world});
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
    // 4200 x 4200 pixels of 8 bytes are 135 MiB, one cache that fits none
    // of the three limits; the cut's many small ones have 192 MiB among
    // them, room for the tiles the workers hold on a loaded machine.
    SetMagickMemoryLimit("64MiB");
    SetMagickMapLimit("64MiB");
    SetMagickDiskLimit("64MiB");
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
