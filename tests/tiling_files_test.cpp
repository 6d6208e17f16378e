// Writing the images of a pyramid: the PNG files made with libpng are the
// ones ImageMagick's coder makes (colour type, bit depth, filtered and
// compressed data, colour chunks), the images it would make otherwise are left
// to it, and a write that fails leaves no file behind.
#include "tiling_fixture.h"

#include "platform/PartNames.h"
#include "tiling/base/PartFiles.h"
#include "tiling/pyramid/TileFiles.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <map>

namespace zr {
namespace {

using namespace zr::test;

// Chunk type -> its data; every IDAT chunk joined into one.
std::map<std::string, QByteArray> Chunks(const QByteArray& png)
{
    std::map<std::string, QByteArray> chunks;
    for (qsizetype p = 8; p + 8 <= png.size();) {
        const auto* b = reinterpret_cast<const unsigned char*>(png.constData() + p);
        const qsizetype n = qsizetype(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
        chunks[png.mid(p + 4, 4).toStdString()] += png.mid(p + 8, n);
        p += 12 + n;
    }
    return chunks;
}

// A detailed tile; with alpha a field of it see-through.
Magick::Image Tile(bool alpha)
{
    Magick::Image image;
    image.size(Magick::Geometry(256, 256));
    image.read("plasma:fractal");
    image.depth(8);
    if (alpha) {
        image.fillColor("rgb(255,0,255)");
        image.draw(Magick::DrawableRectangle(20, 30, 120, 200));
        image.transparent(Magick::Color("rgb(255,0,255)"));
    }
    return image;
}

QByteArray MagickPng(Magick::Image image, size_t quality)
{
    image.quality(quality);
    image.magick("PNG");
    Magick::Blob blob;
    image.write(&blob);
    return QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length()));
}

struct PngCase {
    size_t quality;
    bool alpha;
};

class DirectPng : public ::testing::TestWithParam<PngCase> {};

TEST_P(DirectPng, IsTheFileImageMagickWrites)
{
    const PngCase c = GetParam();
    const Magick::Image tile = Tile(c.alpha);
    const QByteArray ours = EncodePngDirect(tile.constImage(), c.quality);
    ASSERT_FALSE(ours.isEmpty());
    const auto a = Chunks(ours);
    const auto b = Chunks(MagickPng(tile, c.quality));
    for (const char* type : {"IHDR", "IDAT", "gAMA", "cHRM", "bKGD"}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(a.count(type), 1u);
        ASSERT_EQ(b.count(type), 1u);
        EXPECT_TRUE(a.at(type) == b.at(type));
    }
    EXPECT_EQ(a.count("PLTE"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Qualities, DirectPng,
                         ::testing::Values(PngCase{100, false}, PngCase{100, true}, PngCase{90, false},
                                           PngCase{75, true}, PngCase{0, false}, PngCase{77, false},
                                           PngCase{88, true}, PngCase{50, false}),
                         [](const auto& info) {
                             return std::to_string(info.param.quality) + (info.param.alpha ? "_alpha" : "");
                         });

struct DeclinedCase {
    const char* name;
    std::function<Magick::Image()> make;
    size_t quality;
};

class DeclinedPng : public ::testing::TestWithParam<DeclinedCase> {};

// ImageMagick chooses a palette, grey or 16 bits for these, or a filter this
// does not follow: they are left to it, and still written.
TEST_P(DeclinedPng, AreLeftToImageMagick)
{
    const DeclinedCase& c = GetParam();
    Magick::Image image = c.make();
    EXPECT_TRUE(EncodePngDirect(image.constImage(), c.quality).isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("t.PNG");
    image.modifyImage();
    EXPECT_FALSE(WriteImageFile(image.image(), path, c.quality).has_value());
    const Magick::Image back = ReadImage(path);
    EXPECT_EQ(back.magick(), "PNG");
    EXPECT_EQ(Distance(back, image).worst, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeclinedPng,
    ::testing::Values(DeclinedCase{"few_colours", [] { return Magick::Image(Magick::Geometry(256, 256), Magick::Color("teal")); }, 100},
                      DeclinedCase{"grey", [] { Magick::Image i = Tile(false); i.type(Magick::GrayscaleType); return i; }, 100},
                      DeclinedCase{"sixteen_bits", [] { Magick::Image i = Tile(false); i.depth(16); return i; }, 100},
                      DeclinedCase{"sub_filter", [] { return Tile(false); }, 91}),
    [](const auto& info) { return std::string(info.param.name); });

// JPEG tiles with the standard Huffman tables: the file ImageMagick writes
// but for its tables, so the same pixels and quality, one pass cheaper and
// somewhat larger.
TEST(ImageFiles, StandardJpegTablesKeepPixelsAndQuality)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Magick::Image tile = Tile(false);
    const QString optimised = dir.filePath("optimised.jpg"), standard = dir.filePath("standard.jpg");
    for (size_t quality : {100u, 75u}) {
        SCOPED_TRACE(quality);
        ASSERT_FALSE(WriteImageFile(tile.image(), optimised, quality));
        ASSERT_FALSE(WriteImageFile(tile.image(), standard, quality, QString(), JpegTables::Standard));
        const Magick::Image a = ReadImage(optimised), b = ReadImage(standard);
        EXPECT_EQ(b.magick(), "JPEG");
        EXPECT_EQ(a.quality(), quality);
        EXPECT_EQ(b.quality(), quality);
        EXPECT_EQ(MaxDifference(a, b), 0.0);
        // The standard tables are not the ones fitted to this tile.
        EXPECT_GT(QFileInfo(standard).size(), QFileInfo(optimised).size());
    }
}

TEST(ImageFiles, AFailedWriteLeavesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile blocker(dir.filePath("Sgroup2"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Magick::Image tile = Tile(false);
    tile.modifyImage();
    for (const char* name : {"Sgroup2/t.JPG", "missing/t.PNG"}) {
        SCOPED_TRACE(name);
        const auto e = WriteImageFile(tile.image(), dir.filePath(name), 90);
        ASSERT_TRUE(e.has_value());
        EXPECT_TRUE(e->reason.contains(dir.filePath(name)));
    }
    EXPECT_FALSE(WriteImageFile(tile.image(), dir.filePath("t.JPG"), 90).has_value());
    EXPECT_EQ(Names(FilesUnder(dir.path())).join(' ').toStdString(), "Sgroup2 t.JPG");
    EXPECT_EQ(ReadImage(dir.filePath("t.JPG")).quality(), 90u);
}

// The temporary name of a write is a short hidden name of this process in
// the target's folder, whatever the target is called (a placeholder, or a
// name as long as the file system allows), and two writes never share it.
TEST(ImageFiles, TemporaryNamesAreShortHiddenAndBesideTheTarget)
{
    const QString longest = QString(251, QLatin1Char('n')) + QStringLiteral(".png");
    for (const QString& name : {QStringLiteral("t.JPG"), QStringLiteral("a%1%2.png"), QStringLiteral("100% b%3.tif"),
                                QString::fromUtf8("\xc3\xa9t\xc3\xa9.jpg"), longest}) {
        SCOPED_TRACE(name.toStdString());
        const QString target = QStringLiteral("/maps/") + name;
        const QString first = PartFilePath(target), second = PartFilePath(target);
        EXPECT_NE(first, second);
        for (const QString& part : {first, second}) {
            const QFileInfo info(part);
            EXPECT_EQ(info.path(), QStringLiteral("/maps"));
            EXPECT_TRUE(info.fileName().startsWith(QLatin1Char('.')));
            EXPECT_LE(QFile::encodeName(info.fileName()).size(), 64);
            EXPECT_EQ(PartNameMaker(QFile::encodeName(info.fileName()).toStdString()), ThisPartMaker());
        }
    }
}

} // namespace
} // namespace zr
