// The JPEG row reader against ImageMagick's own reading of the same files:
// the same pixels, row for row, for the colour JPEGs it takes; the others
// left to ImageMagick; damaged data ends the rows where libjpeg noticed it.
#include "platform/Magick.h"
#include "tiling/JpegRowReader.h"

#include <Magick++.h>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace zr {
namespace {

// ImageMagick's 16-bit red, green and blue of every pixel, row by row.
std::vector<uint16_t> MagickPixels(const QString& path, size_t& width, size_t& height)
{
    Magick::Image image;
    image.quiet(true);
    try {
        image.read(path.toStdString());
    } catch (const Magick::Warning&) {
    }
    width = image.columns();
    height = image.rows();
    std::vector<uint16_t> rgb(width * height * 3);
    image.write(0, 0, width, height, "RGB", Magick::ShortPixel, rgb.data());
    return rgb;
}

struct Opened {
    FILE* file = nullptr;
    std::unique_ptr<JpegRowReader> reader;
    ~Opened()
    {
        reader.reset();
        if (file)
            std::fclose(file);
    }
};

void Open(const QString& path, Opened& o)
{
    o.file = std::fopen(QFile::encodeName(path).constData(), "rb");
    ASSERT_NE(o.file, nullptr);
    o.reader = JpegRowReader::Open(o.file, size_t(1) << 30);
}

TEST(JpegRowReader, ReadsTheColourJpegsAsImageMagickDoes)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        QStringList options; // how ImageMagick writes it
        bool taken;
    } cases[] = {
        {"baseline 4:2:0", {"-quality", "85"}, true},
        {"baseline 4:4:4", {"-sampling-factor", "1x1", "-quality", "95"}, true},
        {"4:2:2 of an odd size", {"-sampling-factor", "2x1", "-crop", "999x517+0+0", "+repage"}, true},
        {"progressive", {"-interlace", "plane", "-quality", "80"}, true},
        {"grey: a colour map to ImageMagick", {"-colorspace", "gray"}, false},
        {"CMYK", {"-colorspace", "cmyk"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name).replace(' ', '_') + ".jpg");
        ASSERT_TRUE(MagickConvert(QStringList{"-size", "1024x640", "plasma:"} + c.options + QStringList{path}).ok);
        Opened o;
        Open(path, o);
        ASSERT_EQ(bool(o.reader), c.taken);
        if (!o.reader)
            continue;
        size_t width = 0, height = 0;
        const std::vector<uint16_t> want = MagickPixels(path, width, height);
        ASSERT_EQ(o.reader->width(), width);
        ASSERT_EQ(o.reader->height(), height);
        EXPECT_FALSE(o.reader->alpha());
        std::vector<uint16_t> rgba(width * 4);
        for (size_t y = 0; y < height; ++y) {
            ASSERT_TRUE(o.reader->next(rgba.data())) << "row " << y << ": " << o.reader->error().toStdString();
            for (size_t x = 0; x < width; ++x) {
                const uint16_t* m = &want[(y * width + x) * 3];
                ASSERT_TRUE(rgba[x * 4] == m[0] && rgba[x * 4 + 1] == m[1] && rgba[x * 4 + 2] == m[2]
                            && rgba[x * 4 + 3] == 65535)
                    << "pixel " << x << "," << y;
            }
        }
    }
}

// A file cut short: the rows before the gap are the image's, the rows from
// the one libjpeg made up on are refused with its words, and so is every
// later one. A file that is no JPEG, or would take more memory than it may,
// is not taken.
TEST(JpegRowReader, RowsEndWhereTheDataEnds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.jpg");
    ASSERT_TRUE(MagickConvert({"-size", "512x512", "plasma:", "-quality", "90", path}).ok);
    size_t width = 0, height = 0;
    const std::vector<uint16_t> whole = MagickPixels(path, width, height);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() / 2));
    f.close();

    Opened o;
    Open(path, o);
    ASSERT_TRUE(o.reader);
    std::vector<uint16_t> rgba(512 * 4);
    uint32_t rows = 0;
    while (rows < o.reader->height() && o.reader->next(rgba.data())) {
        for (size_t x = 0; x < width; ++x)
            ASSERT_EQ(rgba[x * 4 + 1], whole[(rows * width + x) * 3 + 1]) << "pixel " << x << "," << rows;
        ++rows;
    }
    EXPECT_GT(rows, 0u);
    EXPECT_LT(rows, 512u);
    EXPECT_TRUE(o.reader->error().contains("Premature end of JPEG file")) << o.reader->error().toStdString();
    EXPECT_FALSE(o.reader->next(rgba.data()));

    // A progressive file holds every coefficient: past the memory it may
    // have, it is not taken.
    const QString progressive = dir.filePath("progressive.jpg");
    ASSERT_TRUE(MagickConvert({"-size", "512x512", "plasma:", "-interlace", "plane", progressive}).ok);
    Opened small;
    small.file = std::fopen(QFile::encodeName(progressive).constData(), "rb");
    ASSERT_NE(small.file, nullptr);
    small.reader = JpegRowReader::Open(small.file, 256 << 10);
    EXPECT_FALSE(small.reader);

    QFile text(dir.filePath("not.jpg"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("\xff\xd8\xff not a JPEG after all");
    text.close();
    Opened none;
    Open(text.fileName(), none);
    EXPECT_FALSE(none.reader);
}

} // namespace
} // namespace zr
