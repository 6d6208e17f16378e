/*
 * Tests how image files are measured: Loadf returns a Measurement with a route, five text labels
 * and a width and height, or nothing when the file cannot be measured. One fixture builds small
 * images once per suite with MagickConvert into a shared temporary folder. These include files
 * whose names disagree with their bytes, and empty, cut or garbage files. The tests check the
 * route and labels for each file, and they check the pure helpers RouteForFile, IdentifyArgs and
 * ParseIdentifyText. A second fixture holds ImageMagick to a 16 MB limit, to show that
 * 40000-pixel-square images are sized from their headers and leave no pixel cache behind.
 */
#include "imagery/ImageMeasure.h"
#include "platform/Magick.h"
#include "support/FakePlatform.h"
#include "support/HugeImages.h"
#include "support/MagickLimits.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>

namespace zr {
namespace {

// Images made once for the whole suite; each test reads them only.
class ImageMeasure : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder is static so every test of the suite reads the same files; TearDownTestSuite
        // deletes it with everything in it.
        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir_->isValid());
        const QStringList red = {"-size", "64x32", "xc:red"};
        const QStringList inch300 = {"-density", "300", "-units", "PixelsPerInch"};
        // The 300 pixels-per-inch density set here is what RoutesAndLabels expects back as Label4
        // for rgb.jpg and le.tif.
        make(red + inch300 + QStringList{path("rgb.jpg")});
        make({"-size", "64x32", "xc:gray50", "-colorspace", "Gray", "-density", "72", "-units",
              "PixelsPerInch", path("gray.jpg")});
        make(red + QStringList{"-interlace", "Plane", path("progressive.jpg")});
        // At 40000 pixels wide this is expected on the Identify route, not the Header route its
        // extension suggests.
        make({"-size", "40000x2", "xc:red", path("wide.jpg")});
        make({"-size", "64x32", "gradient:red-blue", "-depth", "8", "PNG24:" + path("rgb.png")});
        make({"-size", "64x32", "gradient:red-blue", "-depth", "8", "PNG24:" + path("UPPER.PNG")});
        make({"-size", "64x32", "xc:red", "xc:blue", path("anim.gif")});
        make(red + inch300 + QStringList{"-define", "tiff:endian=lsb", path("le.tif")});
        // be.tif and be.tiff differ from le.tif only in byte order, and the table expects them on
        // the Identify route.
        make(red + QStringList{"-define", "tiff:endian=msb", path("be.tif")});
        make(red + QStringList{"-define", "tiff:endian=msb", path("be.tiff")});
        make({"-size", "40000x2", "xc:red", "-define", "tiff:endian=lsb", path("wide.tif")});
        make(red + QStringList{path("a.bmp")});
        // These copies give files whose extension disagrees with their bytes: PNG data named .jpg,
        // JPEG data named .tif.
        copy("rgb.png", "pngdata.jpg");
        copy("rgb.jpg", "jpegdata.tif");
        write("empty.jpg", {});
        write("empty.tif", {});
        write("garbage.png", QByteArray(200, 'g'));
        // The first 30 bytes of a valid JPEG, so the file starts like a JPEG but ends early.
        write("truncated.jpg", readAll("rgb.jpg").left(30));
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static QString path(const QString& name) { return dir_->filePath(name); }
    static void make(const QStringList& args)
    {
        const MagickResult r = MagickConvert(args);
        // ASSERT_TRUE returns only from make, not from SetUpTestSuite, so a failed convert is
        // recorded and setup goes on.
        ASSERT_TRUE(r.ok) << r.reason.toStdString();
    }
    static QByteArray readAll(const QString& name)
    {
        QFile f(path(name));
        // An unreadable file yields an empty array rather than an error.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static void copy(const QString& from, const QString& to)
    {
        ASSERT_TRUE(QFile::copy(path(from), path(to)));
    }

    std::optional<Measurement> measure(const QString& name)
    {
        // machine_ is created afresh for each test, so the process and event records seen here
        // start empty in every test.
        return Loadf(path(name), machine_.programDir(), machine_.processes, machine_.events);
    }

    test::FakeMachine machine_;
    static std::unique_ptr<QTemporaryDir> dir_;
};

std::unique_ptr<QTemporaryDir> ImageMeasure::dir_;

TEST_F(ImageMeasure, RoutesAndLabels)
{
    const struct {
        const char* file;
        MeasureRoute route;
        QStringList labels; // Label1..Label5
        int32_t width, height;
    } cases[] = {
        {"rgb.jpg", MeasureRoute::Header, {"64", "32", "24", "300", "False"}, 64, 32},
        {"gray.jpg", MeasureRoute::Header, {"64", "32", "24", "72", "True"}, 64, 32},
        {"progressive.jpg", MeasureRoute::Header, {"64", "32", "24", "1", "False"}, 64, 32},
        {"le.tif", MeasureRoute::Header, {"64", "32", "1", "300", "False"}, 64, 32},
        // Read by the bytes, not the name.
        {"pngdata.jpg", MeasureRoute::Header, {"64", "32", "24", "0", "False"}, 64, 32},
        {"jpegdata.tif", MeasureRoute::Header, {"64", "32", "24", "300", "False"}, 64, 32},
        // ImageMagick: size and quantum depth only (16 in a Q16 build).
        {"rgb.png", MeasureRoute::Identify, {"64", "32", "16", "", ""}, 64, 32},
        {"UPPER.PNG", MeasureRoute::Identify, {"64", "32", "16", "", ""}, 64, 32},
        {"anim.gif", MeasureRoute::Identify, {"64", "32", "16", "", ""}, 64, 32},
        {"be.tif", MeasureRoute::Identify, {"64", "32", "16", "", ""}, 64, 32},
        {"be.tiff", MeasureRoute::Identify, {"64", "32", "16", "", ""}, 64, 32},
        // Too wide for the header reader, measured by ImageMagick instead.
        {"wide.tif", MeasureRoute::Identify, {"40000", "2", "16", "", ""}, 40000, 2},
        {"wide.jpg", MeasureRoute::Identify, {"40000", "2", "16", "", ""}, 40000, 2},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the file name to every failure inside the loop.
        SCOPED_TRACE(c.file);
        const auto m = measure(c.file);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->route, c.route);
        const QStringList got = {m->labels.Label1, m->labels.Label2, m->labels.Label3,
                                 m->labels.Label4, m->labels.Label5};
        // Joining with '|' compares all five labels in one check, so a mismatch prints both full
        // lists.
        EXPECT_EQ(got.join('|').toStdString(), c.labels.join('|').toStdString());
        EXPECT_EQ(m->info.width, c.width);
        EXPECT_EQ(m->info.height, c.height);
    }
    // No case in the table, whether Header or Identify, may leave a call in the fake machine's
    // process list.
    EXPECT_TRUE(machine_.processes.calls.empty());
}

TEST_F(ImageMeasure, UnmeasurableFilesAreRefused)
{
    for (const char* file : {"a.bmp",         // no reader for its bytes
                             "empty.jpg", "empty.tif", "garbage.png", "truncated.jpg",
                             "missing.jpg"}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(measure(file).has_value());
    }
    // The folder path exists but is no file, and it must be refused like the missing one.
    EXPECT_FALSE(Loadf(dir_->path(), machine_.programDir(), machine_.processes,
                       machine_.events)); // a folder is no image
}

TEST(ImageMeasureRoute, ByExtensionWithoutRegardToCase)
{
    EXPECT_EQ(RouteForFile("/a/b.SID"), MeasureRoute::Probe);
    EXPECT_EQ(RouteForFile("/a/b.jp2"), MeasureRoute::Probe);
    EXPECT_EQ(RouteForFile("/a/b.Gif"), MeasureRoute::Identify);
    EXPECT_EQ(RouteForFile("/a/b.png"), MeasureRoute::Identify);
    EXPECT_EQ(RouteForFile("/a/b.tif"), MeasureRoute::Header);
    EXPECT_EQ(RouteForFile("/a/b.jpeg"), MeasureRoute::Header);
    // Only the last path component counts: ".png" in a folder name does not select Identify, and a
    // name without an extension falls to Header.
    EXPECT_EQ(RouteForFile("/a.png/b"), MeasureRoute::Header);
}

TEST(ImageMeasureIdentify, ArgumentsPingTheFirstFrameEscaped)
{
    const QStringList args = IdentifyArgs("/data/50%/map.gif");
    // The '%' in the path is doubled and "[0]" is appended, so ImageMagick takes the name
    // literally and reads only the first frame; "-ping" asks for attributes without the pixels.
    EXPECT_EQ(args, (QStringList{"-ping", "-format", "%w,%h,%q", "/data/50%%/map.gif[0]"}));
}

// Decoding any of these needs gigabytes (40000 x 40000 pixels); under limits
// of a few megabytes only a measure that reads the header gives their size,
// and it leaves no pixel cache in the scratch folder.
class HugeImageMeasure : public ::testing::Test {
protected:
    static constexpr int kSide = 40000;
    // 16 << 20 is 16,777,216 bytes; even at one byte per pixel, 40000 × 40000 pixels need 1.6e9
    // bytes, about 95 times the limit.
    static constexpr uint64_t kLimit = 16ull << 20;

    void SetUp() override
    {
        ASSERT_TRUE(images_.isValid());
        // limits_ is built with kLimit before SetUp runs; a test proceeds only if the limits took
        // hold.
        ASSERT_TRUE(limits_.valid());
    }
    QString path(const QString& name) const { return images_.filePath(name); }

    test::FakeMachine machine_;
    QTemporaryDir images_;
    test::HeldMagickLimits limits_{kLimit};
};

TEST_F(HugeImageMeasure, SidesComeFromTheHeaderWithoutDecoding)
{
    const struct {
        const char* name;
        std::function<QString(const QString&)> make;
    } cases[] = {
        {"BigTIFF", [](const QString& p) { return test::MakeSparseGeoTiff(p, kSide); }},
        {"BigTIFF, big-endian",
         [](const QString& p) { return test::MakeSparseGeoTiff(p, kSide, {"ENDIANNESS=BIG"}); }},
        {"TIFF, sides beyond the header reader",
         [](const QString& p) {
             // BIGTIFF=NO makes a classic TIFF, and the label says its sides are beyond what the
             // header reader takes, yet it must still be sized on the Identify route.
             return test::MakeSparseGeoTiff(p, kSide, {"BIGTIFF=NO", "COMPRESS=DEFLATE"});
         }},
        {"TIFF, big-endian",
         [](const QString& p) {
             return test::MakeSparseGeoTiff(p, kSide, {"BIGTIFF=NO", "COMPRESS=DEFLATE", "ENDIANNESS=BIG"});
         }},
        {"JPEG data under a tif name", [](const QString& p) { return test::MakeHugeJpeg(p, kSide); }},
    };
    // n numbers the files, giving huge0.tif to huge4.tif, so each case writes its own file.
    int n = 0;
    const auto measureOne = [&](const QString& name, const QString& file) {
        SCOPED_TRACE(name.toStdString());
        const auto m = Loadf(file, machine_.programDir(), machine_.processes, machine_.events);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->route, MeasureRoute::Identify);
        EXPECT_EQ(m->info.width, kSide);
        EXPECT_EQ(m->info.height, kSide);
        EXPECT_EQ(m->labels.Label1, QString::number(kSide));
        // After each measure the scratch folder must hold no files, which shows that no pixel
        // cache was written.
        EXPECT_EQ(QDir(limits_.scratch()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    };
    for (const auto& c : cases)
        measureOne(c.name, c.make(path(QStringLiteral("huge%1.tif").arg(n++))));
    measureOne("PNG", test::MakeBlackPng(path("huge.png"), kSide));
    measureOne("GIF", test::MakeHugeGif(path("huge.gif"), kSide));
}

TEST_F(HugeImageMeasure, TheLimitsStopADecode)
{
    // The fixtures are what they claim: reading their pixels is refused here.
    for (const QString& file : {test::MakeBlackPng(path("huge.png"), kSide),
                                test::MakeSparseGeoTiff(path("huge.tif"), kSide)}) {
        SCOPED_TRACE(file.toStdString());
        // Unlike IdentifyArgs this omits "-ping", so ImageMagick must decode pixels; failure under
        // the limit shows that the fixtures really are too large to decode.
        const MagickResult r = MagickIdentify({"-format", "%w,%h,%q", MagickEscapeName(file) + "[0]"});
        EXPECT_FALSE(r.ok);
    }
    EXPECT_EQ(QDir(limits_.scratch()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

TEST(ImageMeasureIdentify, ParsesWidthHeightAndQuantum)
{
    const struct {
        const char* text;
        std::optional<QStringList> labels;
    } cases[] = {
        {"5000,4000,8", QStringList{"5000", "4000", "8"}},
        {"5000,4000,16", QStringList{"5000", "4000", "16"}},
        {"5000,4000, 16 ", QStringList{"5000", "4000", "16"}},
        {"5000,4000,", QStringList{"5000", "4000", ""}},
        {"", std::nullopt},
        {"no comma", std::nullopt},
        {"5000,4000", std::nullopt},
        {"0,0,16", std::nullopt},
        {"5000,x,8", std::nullopt},
        {"-5,10,8", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto m = ParseIdentifyText(c.text);
        // Presence must match before m is dereferenced; a mismatch ends this test.
        ASSERT_EQ(m.has_value(), c.labels.has_value());
        if (!m)
            continue;
        EXPECT_EQ((QStringList{m->labels.Label1, m->labels.Label2, m->labels.Label3}), *c.labels);
        // Parsed identify text fills only the first three labels.
        EXPECT_EQ(m->labels.Label4, "");
        EXPECT_EQ(m->labels.Label5, "");
    }
}

} // namespace
} // namespace zr
