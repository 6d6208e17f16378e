// The TIFF row reader against ImageMagick's read of the same file, for the
// layouts users have: every row it gives holds ImageMagick's pixels, and a
// file cut short stops at its first missing strip or tile for good. Kinds it
// does not take are left for ImageMagick.
#include "platform/Magick.h"
#include "support/DeepRasters.h"
#include "support/StandInTools.h"
#include "tiling/sources/TiffRowReader.h"

#include <Magick++.h>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace zr {
namespace {

using namespace zr::test;

// 300 x 203: neither a multiple of the tiles nor of the strips.
void MakeSources(const QString& folder)
{
    ASSERT_TRUE(MagickConvert({"-seed", "3", "-size", "300x203", "plasma:fractal", "-depth", "8", folder + "/rgb.png"}).ok);
    ASSERT_TRUE(MagickConvert({folder + "/rgb.png", "-alpha", "set", "-channel", "A", "-fx", "(i+j)/(w+h)", "+channel",
                               folder + "/rgba.png"})
                    .ok);
}

// A TIFF made from one of the sources by ImageMagick's convert or GDAL's
// gdal_translate.
struct Kind {
    const char* name;
    const char* tool; // "convert" or "gdal_translate"
    const char* source;
    QStringList options;
    bool streams; // the reader takes it; else ImageMagick reads it
};

QString Make(const Kind& k, const QString& folder)
{
    const QString out = folder + "/" + QString(k.name).replace(' ', '_').replace(',', "") + ".tif";
    const QString in = folder + "/" + k.source;
    if (QString(k.tool) == "convert") {
        const MagickResult r = MagickConvert(QStringList{in} + k.options + QStringList{out});
        EXPECT_TRUE(r.ok) << r.reason.toStdString();
    } else {
        const ToolRun r = RunTool("gdal_translate", QStringList{"-q", "-of", "GTiff"} + k.options + QStringList{in, out}, folder);
        EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    }
    return out;
}

const QStringList kTiled = {"-co", "TILED=YES", "-co", "BLOCKXSIZE=64", "-co", "BLOCKYSIZE=32"};

const Kind kKinds[] = {
    {"8-bit RGB, strips, none", "convert", "rgb.png", {"-compress", "None"}, true},
    {"16-bit RGB, strips, LZW", "convert", "rgb.png", {"-depth", "16", "-compress", "LZW"}, true},
    {"8-bit grey, deflate", "convert", "rgb.png", {"-colorspace", "Gray", "-compress", "Zip"}, true},
    {"16-bit grey", "convert", "rgb.png", {"-colorspace", "Gray", "-depth", "16"}, true},
    {"8-bit RGBA, deflate", "convert", "rgba.png", {"-compress", "Zip"}, true},
    {"16-bit RGBA", "convert", "rgba.png", {"-depth", "16"}, true},
    {"palette, deflate", "convert", "rgb.png", {"-colors", "50", "-type", "Palette", "-compress", "Zip"}, true},
    {"8-bit RGB, tiled, deflate", "convert", "rgb.png", {"-define", "tiff:tile-geometry=64x64", "-compress", "Zip"}, true},
    {"8-bit RGB, separate strips", "gdal_translate", "rgb.png", {"-co", "INTERLEAVE=BAND", "-co", "BLOCKYSIZE=7"}, true},
    {"8-bit RGBA, separate strips, deflate", "gdal_translate", "rgba.png", {"-co", "INTERLEAVE=BAND", "-co", "COMPRESS=DEFLATE"}, true},
    {"8-bit RGBA, tiled, deflate", "gdal_translate", "rgba.png", kTiled + QStringList{"-co", "COMPRESS=DEFLATE"}, true},
    {"16-bit RGB, separate tiles", "gdal_translate", "16-bit_RGB_strips_LZW.tif", kTiled + QStringList{"-co", "INTERLEAVE=BAND"}, true},
    {"palette, tiled, LZW", "gdal_translate", "palette_deflate.tif", kTiled + QStringList{"-co", "COMPRESS=LZW"}, true},
    {"JPEG YCbCr, strips", "gdal_translate", "rgb.png", {"-co", "COMPRESS=JPEG", "-co", "PHOTOMETRIC=YCBCR", "-co", "BLOCKYSIZE=16"}, true},
    {"JPEG YCbCr, tiled", "gdal_translate", "rgb.png", kTiled + QStringList{"-co", "COMPRESS=JPEG", "-co", "PHOTOMETRIC=YCBCR"}, true},
    {"BigTIFF, separate tiles, LZW", "gdal_translate", "rgb.png",
     kTiled + QStringList{"-co", "INTERLEAVE=BAND", "-co", "COMPRESS=LZW", "-co", "BIGTIFF=YES"}, true},
    {"BigTIFF, big-endian strips", "gdal_translate", "rgba.png", {"-co", "BIGTIFF=YES", "-co", "ENDIANNESS=BIG"}, true},
    // Two bands under min-is-black, the second declared alpha.
    {"grey with alpha", "gdal_translate", "rgba.png", {"-b", "1", "-b", "4", "-co", "PHOTOMETRIC=MINISBLACK", "-co", "ALPHA=YES", "-co", "PROFILE=BASELINE"}, true},
    // Premultiplied colours divided as ImageMagick divides them. GDAL stores
    // the PNG's samples as they are, so colours above their alpha (clamped)
    // and colours over no alpha at all (white) come too.
    {"premultiplied alpha", "convert", "rgba.png", {"-define", "tiff:alpha=associated"}, true},
    {"premultiplied alpha, tiled, as stored", "gdal_translate", "rgba.png", kTiled + QStringList{"-co", "ALPHA=PREMULTIPLIED"}, true},
    {"16-bit premultiplied alpha, separate strips", "gdal_translate", "rgba.png",
     {"-ot", "UInt16", "-scale", "0", "255", "0", "65535", "-co", "ALPHA=PREMULTIPLIED", "-co", "INTERLEAVE=BAND"}, true},
    {"grey with premultiplied alpha", "gdal_translate", "rgba.png",
     {"-b", "1", "-b", "4", "-co", "PHOTOMETRIC=MINISBLACK", "-co", "ALPHA=PREMULTIPLIED", "-co", "PROFILE=BASELINE"}, true},
    // ImageMagick's own ways with these.
    {"rows stored bottom up", "convert", "rgb.png", {"-orient", "BottomLeft"}, false},
    {"one bit", "convert", "rgb.png", {"-monochrome", "-depth", "1"}, false},
    {"32-bit float", "gdal_translate", "rgb.png", {"-ot", "Float32"}, false},
    {"CMYK", "convert", "rgb.png", {"-colorspace", "CMYK"}, false},
};

TEST(TiffRowReader, RowsEqualImageMagicksPixels)
{
    static_assert(sizeof(MagickCore::Quantum) == 2, "ImageMagick Q16");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MakeSources(dir.path());
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const QString file = Make(k, dir.path());
        const auto reader = TiffRowReader::Open(QFile::encodeName(file));
        ASSERT_EQ(bool(reader), k.streams);
        if (!reader)
            continue;
        Magick::Image im;
        im.read(file.toStdString());
        ASSERT_EQ(reader->width(), im.columns());
        ASSERT_EQ(reader->height(), im.rows());
        EXPECT_EQ(reader->alpha(), im.matte());
        const bool palette = im.classType() == Magick::PseudoClass;
        EXPECT_EQ(!reader->colormap().empty(), palette);
        EXPECT_EQ(reader->grey(), im.colorSpace() == Magick::GRAYColorspace);
        const size_t w = im.columns();
        std::vector<uint16_t> rgba(w * 4), indexes(w);
        size_t differing = 0;
        for (size_t y = 0; y < im.rows(); ++y) {
            ASSERT_TRUE(reader->next(rgba.data(), indexes.data())) << "row " << y << ": " << reader->error().toStdString();
            const Magick::PixelPacket* p = im.getConstPixels(0, ssize_t(y), w, 1);
            const Magick::IndexPacket* idx = palette ? im.getConstIndexes() : nullptr;
            for (size_t x = 0; x < w; ++x) {
                const uint16_t* q = &rgba[x * 4];
                const bool same = q[0] == p[x].red && q[1] == p[x].green && q[2] == p[x].blue
                    && q[3] == 65535 - p[x].opacity && (!idx || indexes[x] == idx[x]);
                if (!same && differing++ == 0)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << q[0] << " " << q[1] << " " << q[2] << " "
                                  << q[3] << ", ImageMagick reads " << p[x].red << " " << p[x].green << " " << p[x].blue
                                  << " " << 65535 - p[x].opacity;
            }
        }
        EXPECT_EQ(differing, 0u);
        // Past the last row there is none.
        EXPECT_FALSE(reader->next(rgba.data()));
    }
}

// A file cut short: the rows before its first missing strip or tile come,
// then none; the reason names it.
TEST(TiffRowReader, AFileCutShortStopsAtItsFirstMissingBlock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MakeSources(dir.path());
    // The last field: rows come before the cut (separate planes are stored
    // one after another, so the half holds no band's last plane).
    const Kind kinds[] = {
        {"strips", "gdal_translate", "rgb.png", {"-co", "BLOCKYSIZE=8"}, true},
        {"separate strips", "gdal_translate", "rgb.png", {"-co", "INTERLEAVE=BAND", "-co", "BLOCKYSIZE=8"}, false},
        {"tiles", "gdal_translate", "rgb.png", kTiled + QStringList{"-co", "COMPRESS=DEFLATE"}, true},
        {"JPEG tiles", "gdal_translate", "rgb.png", kTiled + QStringList{"-co", "COMPRESS=JPEG"}, true},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const QString file = Make(k, dir.path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 2));
        f.close();
        const auto reader = TiffRowReader::Open(QFile::encodeName(file));
        ASSERT_TRUE(reader); // GDAL writes the directory first
        std::vector<uint16_t> rgba(size_t(reader->width()) * 4);
        uint32_t rows = 0;
        while (rows < reader->height() && reader->next(rgba.data()))
            ++rows;
        EXPECT_LT(rows, reader->height());
        EXPECT_EQ(rows > 0, k.streams);
        EXPECT_FALSE(reader->error().isEmpty());
        EXPECT_FALSE(reader->next(rgba.data()));
    }
}

// Band stacks as GDAL writes them (several bands under min-is-black), and
// extra samples declared in every way: the reader takes the first three
// bands for red, green and blue and an extra sample for alpha only where the
// file declares it. ImageMagick reads these as grey with alpha, so the
// expected pixels come from the bands themselves.
TEST(TiffRowReader, BandStacksAreColourAndUndeclaredSamplesNoAlpha)
{
    const QStringList tiled = {"TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=16"};
    const struct {
        const char* name;
        const char* type;
        int bands;
        QStringList options;
        int alphaBand; // marked as alpha in GDAL's source, counted from 1
        bool grey;     // else red, green, blue from bands 1 to 3
        int alpha;     // the band read as alpha, counted from 1; 0 for opaque
        bool premultiplied;
    } cases[] = {
        {"3 bands, 8-bit, strips", "Byte", 3, {"PHOTOMETRIC=MINISBLACK"}, 0, false, 0, false},
        {"3 bands, 16-bit, strips", "UInt16", 3, {}, 0, false, 0, false},
        {"3 bands, 16-bit, separate tiles", "UInt16", 3, tiled + QStringList{"INTERLEAVE=BAND"}, 0, false, 0, false},
        {"4 bands, 8-bit, tiled", "Byte", 4, tiled + QStringList{"PHOTOMETRIC=MINISBLACK"}, 0, false, 0, false},
        {"4 bands, 16-bit, separate strips", "UInt16", 4, {"INTERLEAVE=BAND", "BLOCKYSIZE=7"}, 0, false, 0, false},
        {"4 bands, 8-bit, 4th alpha", "Byte", 4, {"PHOTOMETRIC=MINISBLACK"}, 4, false, 4, false},
        {"4 bands, 16-bit, 4th alpha, separate tiles", "UInt16", 4, tiled + QStringList{"INTERLEAVE=BAND"}, 4, false, 4, false},
        // GDAL's ALPHA option marks the first extra sample: the second band.
        {"4 bands, 16-bit, ALPHA=YES", "UInt16", 4, {"ALPHA=YES"}, 0, true, 2, false},
        {"4 bands, 8-bit, ALPHA=PREMULTIPLIED", "Byte", 4, {"PHOTOMETRIC=MINISBLACK", "ALPHA=PREMULTIPLIED"}, 0, true, 2, true},
        {"2 bands, 8-bit", "Byte", 2, {}, 0, true, 0, false},
        {"RGB with an unspecified 4th sample", "Byte", 4, {"PHOTOMETRIC=RGB"}, 0, false, 0, false},
        // Any number of bands: a multispectral image as GDAL writes it.
        {"5 bands, 8-bit, strips", "Byte", 5, {}, 0, false, 0, false},
        {"6 bands, 16-bit, tiled", "UInt16", 6, tiled, 0, false, 0, false},
        {"5 bands, 8-bit, 5th alpha, separate tiles", "Byte", 5, tiled + QStringList{"INTERLEAVE=BAND"}, 5, false, 5, false},
        {"6 bands, 16-bit, 4th alpha, separate strips", "UInt16", 6, {"INTERLEAVE=BAND", "BLOCKYSIZE=7"}, 4, false, 4, false},
        {"RGB with a 5th sample declared alpha", "Byte", 5, {"PHOTOMETRIC=RGB"}, 5, false, 5, false},
        {"RGB, 5 samples, 4th premultiplied alpha", "Byte", 5, {"PHOTOMETRIC=RGB", "ALPHA=PREMULTIPLIED"}, 4, false, 4, true},
        // The third band declared alpha: no colours, grey with that alpha.
        {"3 bands, 8-bit, 3rd alpha", "Byte", 3, {"PHOTOMETRIC=MINISBLACK"}, 3, true, 3, false},
        // ImageMagick leaves out this declared alpha; the reader keeps it.
        {"2 bands, 16-bit, ALPHA=YES, separate planes", "UInt16", 2, {"INTERLEAVE=BAND", "ALPHA=YES"}, 0, true, 2, false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool deep = QString(c.type) == "UInt16";
        // Colours every band apart; alpha 0 and 128 to 255 (premultiplied
        // colours keep their first 8 bits through such alpha).
        const auto alphaAt = [&](int x, int y) { return (x + y) % 9 == 0 ? 0 : 128 + (x * 5 + y * 3) % 128; };
        const auto colourAt = [&](int b, int x, int y) {
            return deep ? double((x * 131 + y * 71 + b * 9973) * 37 % 65536) : double((x * 3 + y * 5 + b * 77) % 256);
        };
        const int alphaBand = c.alpha ? c.alpha - 1 : -1;
        const auto sample = [&](int b, int x, int y) {
            if (b == alphaBand)
                return deep ? alphaAt(x, y) * 257.0 : double(alphaAt(x, y));
            if (c.premultiplied && alphaBand >= 0)
                return double((int(colourAt(b, x, y)) * alphaAt(x, y) + 127) / 255);
            return colourAt(b, x, y);
        };
        RasterLayout layout;
        layout.driver = "GTiff";
        layout.type = c.type;
        layout.bands = c.bands;
        layout.width = 70;
        layout.height = 45;
        layout.options = c.options;
        layout.alphaBand = c.alphaBand;
        const QString file = dir.filePath(QString(c.name).replace(' ', '_').replace(',', "") + ".tif");
        ASSERT_TRUE(WriteRaster(file, layout, sample));
        const auto reader = TiffRowReader::Open(QFile::encodeName(file));
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->grey(), c.grey);
        EXPECT_EQ(reader->alpha(), c.alpha != 0);
        const int widen = deep ? 1 : 257;
        std::vector<uint16_t> rgba(size_t(reader->width()) * 4);
        size_t differing = 0;
        for (int y = 0; y < layout.height; ++y) {
            ASSERT_TRUE(reader->next(rgba.data())) << "row " << y << ": " << reader->error().toStdString();
            for (int x = 0; x < layout.width; ++x) {
                const uint16_t* q = &rgba[size_t(x) * 4];
                const int a = alphaBand >= 0 ? int(sample(alphaBand, x, y)) * widen : 65535;
                bool same = q[3] == a;
                for (int k = 0; k < 3 && a != 0; ++k) {
                    const int want = int(colourAt(c.grey ? 0 : k, x, y)) * widen;
                    same = same && (c.premultiplied ? std::abs(q[k] - want) <= 257 : q[k] == want);
                }
                if (!same && differing++ == 0)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << q[0] << " " << q[1] << " " << q[2] << " "
                                  << q[3];
            }
        }
        EXPECT_EQ(differing, 0u);
    }
}

} // namespace
} // namespace zr
