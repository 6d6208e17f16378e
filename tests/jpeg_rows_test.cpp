// JPEG slices written a band of rows at a time: the same file ImageMagick
// writes for the crop, whatever the source's quality, chroma sampling,
// colour, resolution and comment.
#include "tiling_fixture.h"

#include "tiling/pyramid/JpegRows.h"

#include <QTemporaryDir>

namespace zr {
namespace {

using namespace zr::test;

struct SourceCase {
    const char* name;
    QStringList make;       // convert arguments after the generated picture, before the output
    bool grey = false;      // a picture without colour
    const char* ext = "jpg"; // of the source
};

// A detailed picture, so that every setting shows in the blocks.
void MakeSource(const QString& path, const SourceCase& c)
{
    QStringList args{"-seed", "3", "-size", "300x200", c.grey ? "plasma:grey-grey" : "plasma:fractal"};
    args << c.make << MagickEscapeName(path);
    const MagickResult r = MagickConvert(args);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
}

// The crop's rows as the writer gets them: 8-bit samples, the channels it asks for.
std::vector<uint8_t> Rows(const Magick::Image& source, const Magick::Geometry& crop, int channels)
{
    Magick::Image part = source;
    part.crop(crop);
    part.page(Magick::Geometry(0, 0, 0, 0));
    std::vector<uint8_t> rows(crop.width() * crop.height() * size_t(channels));
    part.write(0, 0, crop.width(), crop.height(), channels == 1 ? "R" : "RGB", Magick::CharPixel, rows.data());
    return rows;
}

TEST(JpegRows, WritesTheFileImageMagickWritesForTheCrop)
{
    const SourceCase cases[] = {
        {"quality 75, 4:2:0", {"-quality", "75"}},
        {"quality 90, the fast transform", {"-quality", "90"}},
        {"quality 91, the accurate transform", {"-quality", "91"}},
        {"quality 95 kept at 4:2:0", {"-quality", "95", "-sampling-factor", "2x2"}},
        {"4:2:2", {"-quality", "80", "-sampling-factor", "2x1"}},
        {"resolution and comment", {"-quality", "85", "-units", "PixelsPerInch", "-density", "300", "-set", "comment", "aerial & co"}},
        {"grey pixels in a colour file", {"-type", "TrueColor", "-define", "png:color-type=2"}, true, "png"},
        {"a grey file", {"-quality", "88", "-colorspace", "Gray"}, true},
        {"a lossless source", {"-define", "png:compression-level=1"}, false, "png"},
        // Every scan reads the held blocks again.
        {"progressive scans", {"-quality", "85", "-interlace", "JPEG"}},
        // The crop's first 49 rows are grey: a grey file is begun, then the
        // colour one from the top.
        {"grey rows above colour ones", {"-fill", "gray60", "-draw", "rectangle 0,0 299,99"}, false, "png"},
    };
    const Magick::Geometry crop(160, 96, 37, 51);
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source.") + c.ext);
        MakeSource(source, c);
        const QString theirs = dir.filePath("theirs.jpg");
        ASSERT_TRUE(MagickConvert({source, "-crop", "160x96+37+51", "+repage", theirs}).ok);

        const Magick::Image image = ReadImage(source);
        const QString ours = dir.filePath("ours.jpg");
        std::optional<ImageError> error;
        std::unique_ptr<JpegRows> writer = JpegRows::Open(ours, image.constImage(), 160, 96, &error);
        ASSERT_TRUE(writer) << (error ? error->reason.toStdString() : "settings left to ImageMagick");
        const std::vector<uint8_t> rows = Rows(image, crop, writer->channels());
        // Bands of uneven height, as a slice's tile rows may end.
        const size_t stride = 160 * size_t(writer->channels());
        for (int y = 0; y < 96; y += 40)
            ASSERT_FALSE(writer->write(rows.data() + size_t(y) * stride, std::min(40, 96 - y)));
        ASSERT_FALSE(writer->endRows());
        ASSERT_FALSE(writer->finish());
        writer.reset();

        EXPECT_EQ(FileBytes(ours).toHex().toStdString(), FileBytes(theirs).toHex().toStdString());
        // Only the finished file is left.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }
}

// A photo-like crop (fine detail and grain, as aerial pictures have): the
// slice decodes to ImageMagick's pixels and is no larger than a few percent
// over ImageMagick's file, whichever bytes it holds.
TEST(JpegRows, APhotoSliceIsAsSmallAsImageMagicksCrop)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("photo.jpg");
    ASSERT_TRUE(MagickConvert({"-seed", "7", "-size", "600x400", "plasma:fractal", "-attenuate", "0.4", "+noise",
                               "Gaussian", "-depth", "8", "-quality", "90", source})
                    .ok);
    const QString theirs = dir.filePath("theirs.jpg");
    ASSERT_TRUE(MagickConvert({source, "-crop", "512x384+40+8", "+repage", theirs}).ok);

    const Magick::Image image = ReadImage(source);
    const QString ours = dir.filePath("ours.jpg");
    std::optional<ImageError> error;
    std::unique_ptr<JpegRows> writer = JpegRows::Open(ours, image.constImage(), 512, 384, &error);
    ASSERT_TRUE(writer) << (error ? error->reason.toStdString() : "settings left to ImageMagick");
    ASSERT_EQ(writer->channels(), 3);
    const std::vector<uint8_t> rows = Rows(image, Magick::Geometry(512, 384, 40, 8), 3);
    for (int y = 0; y < 384; y += 128)
        ASSERT_FALSE(writer->write(rows.data() + size_t(y) * 512 * 3, 128));
    ASSERT_FALSE(writer->endRows());
    ASSERT_FALSE(writer->finish());
    writer.reset();

    EXPECT_EQ(Distance(ReadImage(ours), ReadImage(theirs)).worst, 0);
    const qint64 size = QFileInfo(ours).size(), reference = QFileInfo(theirs).size();
    EXPECT_LE(size, reference + reference * 3 / 100) << size << " bytes against " << reference;
}

// A file that cannot be made is named; a discarded one leaves nothing.
TEST(JpegRows, FailuresLeaveNoFile)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.jpg");
    MakeSource(source, {"plain", {"-quality", "80"}});
    const Magick::Image image = ReadImage(source);
    std::optional<ImageError> error;
    EXPECT_FALSE(JpegRows::Open(dir.filePath("missing/slice.jpg"), image.constImage(), 64, 64, &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->reason.contains("missing/slice.jpg")) << error->reason.toStdString();

    std::unique_ptr<JpegRows> writer = JpegRows::Open(dir.filePath("slice.jpg"), image.constImage(), 64, 64, &error);
    ASSERT_TRUE(writer);
    const std::vector<uint8_t> rows(64 * 3 * 10, 128);
    ASSERT_FALSE(writer->write(rows.data(), 10));
    writer->discard();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"source.jpg"});
}

} // namespace
} // namespace zr
