#include "imagery/Picture.h"
#include "imagery/PreviewSize.h"
#include "imagery/ReducedRead.h"
#include "platform/Magick.h"
#include "support/DeepRasters.h"
#include "support/FakePlatform.h"
#include "support/HugeImages.h"
#include "support/MagickLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <gif_lib.h>
#include <gtest/gtest.h>

namespace zr {
namespace {

// Mean absolute difference of two pictures' R, G and B samples (0..255), or
// 999 when their sizes differ.
double meanDifference(const Picture& a, const Picture& b)
{
    if (a.columns() != b.columns() || a.rows() != b.rows())
        return 999;
    const QByteArray pa = PictureRgba(a);
    const QByteArray pb = PictureRgba(b);
    double sum = 0;
    for (qsizetype i = 0; i < pa.size(); i += 4) {
        for (int c = 0; c < 3; ++c)
            sum += std::abs(int(uint8_t(pa[i + c])) - int(uint8_t(pb[i + c])));
    }
    return sum / (double(pa.size()) / 4 * 3);
}

// A side x side GIF of four colours in diagonal bands, written with giflib
// (ImageMagick's encoder takes minutes at this size).
QString makeBandedGif(const QString& path, int side)
{
    int error = 0;
    GifFileType* gif = EGifOpenFileName(QFile::encodeName(path).constData(), false, &error);
    if (!gif)
        return QString();
    GifColorType colours[4] = {{0, 0, 128}, {255, 160, 0}, {255, 255, 255}, {0, 100, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    bool ok = EGifPutScreenDesc(gif, side, side, 2, 0, map) == GIF_OK
        && EGifPutImageDesc(gif, 0, 0, side, side, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(static_cast<size_t>(side));
    for (int y = 0; y < side && ok; ++y) {
        for (int x = 0; x < side; ++x)
            line[size_t(x)] = GifPixelType(((x + y) / 500) % 4);
        ok = EGifPutLine(gif, line.data(), side) == GIF_OK;
    }
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    return ok ? path : QString();
}

class PreviewPicture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    void make(const QStringList& args)
    {
        const MagickResult r = MagickConvert(args);
        ASSERT_TRUE(r.ok) << r.reason.toStdString();
    }
    // A scene with smooth shading and sharp edges, as photographs and maps
    // have: a gradient, a filled disc, a box and a thick diagonal line.
    QStringList scene(int w, int h) const
    {
        return {"-size", QStringLiteral("%1x%2").arg(w).arg(h), "gradient:navy-orange",
                "-fill", "white", "-draw", QStringLiteral("circle %1,%2 %1,%3").arg(w / 2).arg(h / 2).arg(h / 6),
                "-fill", "darkgreen", "-draw",
                QStringLiteral("rectangle %1,%2 %3,%4").arg(w / 10).arg(h / 10).arg(w / 3).arg(h / 4),
                "-stroke", "red", "-strokewidth", QString::number(std::max(3, w / 200)), "-draw",
                QStringLiteral("line 0,0 %1,%2").arg(w - 1).arg(h - 1)};
    }

    QTemporaryDir dir_;
    test::FakeMachine machine_;
};

// The reduced reading is measured against the whole-image reading the
// preview used before (ImageMagick's full decode and the same bicubic
// resize). The reductions average blocks of at least two pixels, or let
// libjpeg scale the DCT, before that resize, so they differ from it mostly at
// sharp edges, by a few levels there; measured, 0.03 to 0.22 of 255 on
// average, 1.06 for a 12-pixel-wide picture of a JPEG read at 1/8. The
// bound: under half of what moving today's picture by one pixel changes
// (0.5 to 5.5 here), and never over 1.5, so a shifted, mirrored or
// wrongly coloured reading fails.
struct ReadingCase {
    const char* name;
    int w, h;
    QStringList options; // written after the scene
    ImageSignature kind;
    bool reduced; // read here already reduced, not by ImageMagick
};
const ReadingCase kReadingCases[] = {
    {"wide.jpg", 5000, 1000, {"-quality", "90"}, ImageSignature::Jpeg, true},   // 1/2 scale
    {"narrow.jpg", 500, 16000, {"-quality", "90"}, ImageSignature::Jpeg, true}, // 1/8 scale
    {"grey.jpg", 1600, 2400, {"-colorspace", "Gray"}, ImageSignature::Jpeg, true},
    {"cmyk.jpg", 5000, 1000, {"-colorspace", "CMYK"}, ImageSignature::Jpeg, false}, // ImageMagick at 1/2
    {"rgb8.png", 2400, 1600, {"-depth", "8"}, ImageSignature::Png, true},
    {"rgb16.png", 2400, 1600, {"-depth", "16"}, ImageSignature::Png, true},
    {"grey.png", 1600, 2400, {"-colorspace", "Gray", "-depth", "8"}, ImageSignature::Png, true},
    {"palette.png", 2400, 1600, {"-colors", "64", "PNG8:"}, ImageSignature::Png, true},
    {"alpha.png", 2400, 1600, {"-alpha", "set", "-channel", "A", "-evaluate", "set", "60%", "+channel"},
     ImageSignature::Png, true},
    {"interlaced.png", 1600, 1200, {"-interlace", "PNG"}, ImageSignature::Png, false},
    {"stripped.tif", 2400, 1600, {"-compress", "Zip"}, ImageSignature::Tiff, true},
    {"tiled.tif", 2400, 1600, {"-compress", "LZW", "-define", "tiff:tile-geometry=256x256"},
     ImageSignature::Tiff, true},
    {"alpha.tif", 2400, 1600, {"-alpha", "set", "-channel", "A", "-evaluate", "set", "60%", "+channel"},
     ImageSignature::Tiff, true},
    {"rgb16.tif", 1600, 2400, {"-depth", "16"}, ImageSignature::Tiff, true},
    {"ycbcr.tif", 2400, 1600, {"-compress", "JPEG", "-quality", "90"}, ImageSignature::Tiff, true},
    {"picture.gif", 1600, 1200, {}, ImageSignature::Gif, true},
    {"clear.gif", 1600, 1200, {"-transparent", "white"}, ImageSignature::Gif, true},
    {"interlaced.gif", 1600, 1200, {"-interlace", "GIF"}, ImageSignature::Gif, false},
    {"picture.bmp", 1600, 1200, {}, ImageSignature::Other, false},
};

class ReducedReading : public PreviewPicture, public ::testing::WithParamInterface<ImageSignature> {};

TEST_P(ReducedReading, MatchesTheWholeImage)
{
    int ran = 0;
    for (const ReadingCase& c : kReadingCases) {
        if (c.kind != GetParam())
            continue;
        ++ran;
        SCOPED_TRACE(c.name);
        // One scene a size, converted to each case's format.
        const QString base = path(QStringLiteral("scene-%1x%2.miff").arg(c.w).arg(c.h));
        if (!QFileInfo::exists(base))
            make(scene(c.w, c.h) << base);
        QStringList args{base};
        args << c.options;
        // A prefix (PNG8:) stands before the name.
        QString target = path(c.name);
        if (!args.isEmpty() && args.last().endsWith(':'))
            target = args.takeLast() + target;
        make(args << target);
        EXPECT_EQ(SignatureOf(path(c.name)), c.kind);

        const PreviewLayout layout = PreviewSize(c.w, c.h);
        ASSERT_NE(layout.branch, PreviewBranch::OwnSize);
        const ReducedImage reduced = ReadReduced(path(c.name), layout.pictureWidth, layout.pictureHeight);
        EXPECT_EQ(reduced.status, c.reduced ? ReducedStatus::Done : ReducedStatus::NotTaken);
        if (c.reduced) {
            // Between two and four times the picture on each side.
            EXPECT_GE(reduced.pixels.width, 2 * layout.pictureWidth);
            EXPECT_LT(reduced.pixels.width, 4 * layout.pictureWidth + 4);
            EXPECT_GE(reduced.pixels.height, 2 * layout.pictureHeight);
            EXPECT_LT(reduced.pixels.height, 4 * layout.pictureHeight + 4);
        }

        int32_t w = layout.pictureWidth, h = layout.pictureHeight;
        const auto whole = LoadPictureGdiPlus(machine_.prompt, path(c.name), w, h, 0xFFFFFF, false);
        ASSERT_TRUE(whole.has_value());
        w = layout.pictureWidth, h = layout.pictureHeight;
        const auto preview = LoadPreviewPicture(machine_.prompt, path(c.name), w, h);
        ASSERT_TRUE(preview.has_value());
        EXPECT_EQ(preview->columns(), size_t(layout.pictureWidth));
        EXPECT_EQ(preview->rows(), size_t(layout.pictureHeight));
        const double difference = meanDifference(*preview, *whole);
        if (c.reduced || c.kind == ImageSignature::Jpeg) {
            Picture shifted(*whole);
            shifted.roll(1, 0);
            EXPECT_LT(difference, std::min(1.5, meanDifference(shifted, *whole) / 2));
        } else {
            EXPECT_EQ(difference, 0.0); // read whole, as before
        }
    }
    EXPECT_GT(ran, 0);
    EXPECT_TRUE(machine_.prompt.shown.empty());
}

std::string kindName(const ::testing::TestParamInfo<ImageSignature>& info)
{
    static const char* const names[] = {"Other", "Jpeg", "Png", "Tiff", "Gif", "Jpeg2000"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReducedReading,
                         ::testing::Values(ImageSignature::Jpeg, ImageSignature::Png, ImageSignature::Tiff,
                                           ImageSignature::Gif, ImageSignature::Other),
                         kindName);

// A small image at its own size is the same picture as before.
TEST_F(PreviewPicture, OwnSizeIsTheWholeImage)
{
    make(scene(640, 480) << path("small.jpg"));
    int32_t w = -1, h = -1;
    const auto whole = LoadPictureGdiPlus(machine_.prompt, path("small.jpg"), w, h, 0xFFFFFF, false);
    int32_t pw = -1, ph = -1;
    const auto preview = LoadPreviewPicture(machine_.prompt, path("small.jpg"), pw, ph);
    ASSERT_TRUE(whole && preview);
    EXPECT_EQ(pw, 640);
    EXPECT_EQ(ph, 480);
    EXPECT_EQ(meanDifference(*preview, *whole), 0.0);
}

// Band stacks as GDAL writes them (any number of bands under min-is-black),
// and extra samples declared in every way, are previewed as the same bands
// stored as the colours (and alpha) they are: colour from the first three
// bands, alpha only from a band declared alpha.
TEST_F(PreviewPicture, BandStacksShowTheirFirstThreeBandsAsColour)
{
    const QStringList rgb = {"PHOTOMETRIC=RGB"}, grey = {"PHOTOMETRIC=MINISBLACK"}, planes = {"INTERLEAVE=BAND"};
    const QStringList tiles = {"TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=32"};
    const struct {
        const char* name;
        const char* type;
        int bands;
        QStringList options;
        int alphaBand; // marked as alpha in GDAL's source, counted from 1
        std::vector<int> twinBands; // the stack's bands the twin holds, from 0
        QStringList twinOptions;
    } cases[] = {
        {"3 bands, 16-bit", "UInt16", 3, {}, 0, {0, 1, 2}, rgb},
        {"3 bands, 8-bit, separate tiles", "Byte", 3, grey + planes + tiles, 0, {0, 1, 2}, rgb},
        {"4 bands, 16-bit, separate strips", "UInt16", 4, planes, 0, {0, 1, 2}, rgb},
        {"4 bands, 8-bit, 4th alpha", "Byte", 4, grey, 4, {0, 1, 2, 3}, rgb + QStringList{"ALPHA=YES"}},
        {"4 bands, 16-bit, 4th alpha, separate tiles", "UInt16", 4, planes + tiles, 4, {0, 1, 2, 3},
         rgb + QStringList{"ALPHA=YES"}},
        // GDAL's ALPHA option marks the first extra sample, the second band.
        {"4 bands, 8-bit, ALPHA=YES, separate", "Byte", 4, grey + planes + QStringList{"ALPHA=YES"}, 0, {0, 1},
         grey + QStringList{"ALPHA=YES"}},
        {"4 bands, 8-bit, ALPHA=PREMULTIPLIED", "Byte", 4, grey + QStringList{"ALPHA=PREMULTIPLIED"}, 0, {0, 1},
         grey + QStringList{"ALPHA=PREMULTIPLIED"}},
        {"2 bands, 8-bit", "Byte", 2, grey, 0, {0}, grey},
        {"RGB, an unspecified 4th sample", "Byte", 4, rgb, 0, {0, 1, 2}, rgb},
        // Multispectral images as GDAL writes them by default.
        {"5 bands, 8-bit", "Byte", 5, {}, 0, {0, 1, 2}, rgb},
        {"6 bands, 16-bit, tiles", "UInt16", 6, tiles, 0, {0, 1, 2}, rgb},
        {"5 bands, 8-bit, 5th alpha, separate tiles", "Byte", 5, planes + tiles, 5, {0, 1, 2, 4},
         rgb + QStringList{"ALPHA=YES"}},
        {"6 bands, 16-bit, 4th alpha", "UInt16", 6, {}, 4, {0, 1, 2, 3}, rgb + QStringList{"ALPHA=YES"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool deep = QString(c.type) == "UInt16";
        const auto sample = [&](int b, int x, int y) {
            const int v = (x * 7 + y * 13 + b * 50) % 256;
            return double(deep ? (v * 257 + x * 3) % 65536 : v);
        };
        test::RasterLayout layout;
        layout.driver = "GTiff";
        layout.type = c.type;
        layout.width = 160;
        layout.height = 120;
        layout.bands = c.bands;
        layout.options = c.options;
        layout.alphaBand = c.alphaBand;
        const QString stack = path("stack.tif"), twin = path("twin.tif");
        ASSERT_TRUE(test::WriteRaster(stack, layout, sample));
        layout.bands = int(c.twinBands.size());
        layout.options = c.twinOptions;
        layout.alphaBand = 0;
        ASSERT_TRUE(test::WriteRaster(twin, layout, [&](int b, int x, int y) { return sample(c.twinBands[size_t(b)], x, y); }));

        const ReducedImage a = ReadReduced(stack, 20, 15), b = ReadReduced(twin, 20, 15);
        ASSERT_EQ(a.status, ReducedStatus::Done);
        ASSERT_EQ(b.status, ReducedStatus::Done);
        EXPECT_EQ(a.pixels.width, b.pixels.width);
        EXPECT_EQ(a.pixels.height, b.pixels.height);
        EXPECT_TRUE(a.pixels.rgba == b.pixels.rgba);
    }
}

// JPEG 2000 is refused whatever its name says, and so is a file cut short.
TEST_F(PreviewPicture, RefusedFilesSayTheyCannotBePreviewed)
{
    make(scene(900, 700) << path("image.jp2"));
    make(scene(900, 700) << "-quality" << "60" << ("J2K:" + path("stream.jpg")));
    make(scene(900, 700) << path("whole.png"));
    QFile whole(path("whole.png"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(path("cut.png"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.read(whole.size() / 2));
    cut.close();

    for (const char* name : {"image.jp2", "stream.jpg", "cut.png"}) {
        SCOPED_TRACE(name);
        for (int32_t side : {-1, 300}) {
            machine_.prompt.expect("This type of image cannot be previewd");
            int32_t w = side, h = side;
            EXPECT_FALSE(LoadPreviewPicture(machine_.prompt, path(name), w, h).has_value());
            EXPECT_TRUE(machine_.prompt.allConsumed());
        }
    }
    EXPECT_EQ(SignatureOf(path("image.jp2")), ImageSignature::Jpeg2000);
    EXPECT_EQ(SignatureOf(path("stream.jpg")), ImageSignature::Jpeg2000);
}

// Under ImageMagick limits far below the decoded size of the images, the
// whole-image reading fails while the preview is made: it never holds the
// image at its own size.
class PreviewUnderLimits : public PreviewPicture {
protected:
    static constexpr uint64_t kLimit = 16ull << 20;
    void SetUp() override
    {
        PreviewPicture::SetUp();
        ASSERT_TRUE(limits_.valid());
    }
    test::HeldMagickLimits limits_{kLimit};
};

TEST_F(PreviewUnderLimits, LargeImagesArePreviewedReduced)
{
    const struct {
        const char* name;
        int side;
        QString (*make)(const QString&, int);
    } cases[] = {
        {"huge.jpg", 40000, test::MakeHugeJpeg}, // 12.8 GB decoded
        {"black.png", 12000, test::MakeBlackPng}, // 1.1 GB decoded
        {"banded.gif", 8000, makeBandedGif},      // 512 MB decoded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = c.make(path(c.name), c.side);
        ASSERT_FALSE(file.isEmpty());
        const PreviewLayout layout = PreviewSize(c.side, c.side);

        machine_.prompt.expect("This type of image cannot be previewd");
        int32_t w = layout.pictureWidth, h = layout.pictureHeight;
        EXPECT_FALSE(LoadPictureGdiPlus(machine_.prompt, file, w, h, 0xFFFFFF, false).has_value());
        EXPECT_TRUE(machine_.prompt.allConsumed());

        const auto preview = LoadPreviewPicture(machine_.prompt, file, w, h);
        ASSERT_TRUE(preview.has_value());
        EXPECT_EQ(preview->columns(), size_t(layout.pictureWidth));
        EXPECT_EQ(preview->rows(), size_t(layout.pictureHeight));
    }
    EXPECT_EQ(machine_.prompt.shown.size(), 3u);
    EXPECT_TRUE(QDir(limits_.scratch()).isEmpty());
}

} // namespace
} // namespace zr
