// Every kind of TIFF the README lists as read in bands, cut into slices
// under ImageMagick limits that no whole read of it fits in: a cut that fell
// back to ImageMagick's whole read would fail. The slices hold ImageMagick's
// reading of the source, read after the limits are gone (band stacks aside,
// which ImageMagick misreads; band_stacks_test checks their pixels).
#include "tiling_fixture.h"

#include "imagery/WorldFile.h"
#include "support/DeepRasters.h"
#include "support/IntakeFixtures.h"
#include "support/MagickLimits.h"
#include "tiling/slices/LargeImageCut.h"
#include "tiling/slices/SliceSteps.h"

#include <QTemporaryDir>

namespace zr {
namespace {

using namespace zr::test;

// Four 1024 slices; a whole read of the source needs 32 MiB of pixels (40
// with a palette's indexes), the cut a row of 256-pixel tiles (8 MiB) at a
// time and, for the slices ImageMagick encodes, one slice (8 or 10 MiB).
constexpr int kWidth = 1024, kHeight = 4096;
constexpr uint64_t kLimit = 20ull << 20;

struct Kind {
    const char* name;
    const char* type; // GDAL's sample type; null: an 8-bit palette made by ImageMagick
    int bands;
    QStringList options; // GTiff's creation options
    int alphaBand = 0;   // marked alpha in GDAL's source, counted from 1
    bool magickReadsIt = true;
};

void PrintTo(const Kind& k, std::ostream* os)
{
    *os << k.name;
}

// Samples every band apart, and an alpha of 0 and 128 to 255 (colours above
// it too, for the premultiplied kinds: GDAL stores them as given).
std::function<double(int, int, int)> Samples(const Kind& k)
{
    const bool deep = QString(k.type) == "UInt16";
    const int alphaBand = k.options.contains("ALPHA=PREMULTIPLIED") ? 3 : k.alphaBand - 1;
    return [deep, alphaBand](int b, int x, int y) {
        if (b == alphaBand) {
            const int a = (x + y) % 9 == 0 ? 0 : 128 + (x * 5 + y * 3) % 128;
            return deep ? a * 257.0 : a;
        }
        return deep ? double((x * 131 + y * 71 + b * 9973) * 37 % 65536) : double((x * 3 + y * 5 + b * 77) % 256);
    };
}

QString MakeSource(const Kind& k, const QString& path)
{
    if (!k.type) {
        EXPECT_TRUE(MagickConvert({"-size", QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), "gradient:navy-orange",
                                   "-colors", "64", "-type", "Palette", "-compress", "LZW", path})
                        .ok);
        return path;
    }
    EXPECT_TRUE(WriteRaster(path, GeoTiffLayout(k.type, k.bands, kWidth, kHeight, k.options, k.alphaBand), Samples(k)));
    return path;
}

class TiffKindsInBands : public ::testing::TestWithParam<Kind> {};

TEST_P(TiffKindsInBands, CutUnderLimitsNoWholeReadFits)
{
    const Kind& k = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = MakeSource(k, dir.filePath("scene.tif"));
    const WorldFile world = *ParseWorldFile(WorldLines(10, 50)).file;
    const auto grid = MakeSliceGrid(kWidth, kHeight, SliceSizeFor(kWidth, kHeight));
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->count(), 4);
    const SliceNaming names{dir.filePath("slices"), "scene", "PNG"};
    ASSERT_TRUE(QDir().mkdir(names.folder));
    {
        HeldMagickLimits limits(kLimit);
        ASSERT_TRUE(limits.valid());
        // The limits hold: no whole read of the source fits.
        EXPECT_FALSE(MagickIdentify({"-format", "%k", MagickEscapeName(source)}).ok);
        LargeImageCut cut;
        cut.image = source;
        cut.grid = *grid;
        cut.names = names;
        cut.world = world;
        const auto failures = CutLargeImage(cut);
        ASSERT_TRUE(failures.empty()) << failures.front().text().toStdString();
    }
    if (!k.magickReadsIt)
        return;
    const Magick::Image whole = ReadImage(source);
    for (int32_t row = 0; row < grid->rows; ++row) {
        const SlicePlacement p = grid->place(0, row);
        // Through ImageMagick's PNG coder, which narrows 16-bit samples its
        // own way, as it writes the slices it encodes.
        Magick::Image part = whole;
        part.crop(Magick::Geometry(kWidth, grid->size, 0, ssize_t(p.y)));
        part.page(Magick::Geometry(0, 0, 0, 0));
        const QString expected = dir.filePath(QStringLiteral("expected%1.png").arg(p.number));
        part.write(expected.toStdString());
        EXPECT_EQ(Distance(ReadImage(names.slicePath(p.number)), ReadImage(expected)).worst, 0) << "slice " << p.number;
    }
}

const QStringList kTiles = {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256"};
const QStringList kPlanes = {"INTERLEAVE=BAND"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, TiffKindsInBands,
    ::testing::Values(
        Kind{"RGB_strips", "Byte", 3, {"PHOTOMETRIC=RGB"}},
        Kind{"RGB_tiles_deflate", "Byte", 3, kTiles + QStringList{"PHOTOMETRIC=RGB", "COMPRESS=DEFLATE"}},
        Kind{"RGB16_separate_strips_LZW", "UInt16", 3, kPlanes + QStringList{"PHOTOMETRIC=RGB", "COMPRESS=LZW"}},
        Kind{"RGBA_tiles", "Byte", 4, kTiles + QStringList{"PHOTOMETRIC=RGB"}, 4},
        Kind{"RGBA16_separate_strips_deflate", "UInt16", 4, kPlanes + QStringList{"PHOTOMETRIC=RGB", "COMPRESS=DEFLATE"}, 4},
        Kind{"RGBA_premultiplied_strips", "Byte", 4, {"PHOTOMETRIC=RGB", "ALPHA=PREMULTIPLIED"}},
        Kind{"RGBA_premultiplied_separate_tiles", "Byte", 4,
             kTiles + kPlanes + QStringList{"PHOTOMETRIC=RGB", "ALPHA=PREMULTIPLIED", "COMPRESS=LZW"}},
        Kind{"grey_deflate", "Byte", 1, {"COMPRESS=DEFLATE"}},
        Kind{"grey16_tiles", "UInt16", 1, kTiles},
        Kind{"grey_with_alpha", "Byte", 2, {"ALPHA=YES"}},
        Kind{"palette_LZW", nullptr, 1, {}},
        Kind{"JPEG_YCbCr_tiles", "Byte", 3, kTiles + QStringList{"COMPRESS=JPEG", "PHOTOMETRIC=YCBCR"}},
        Kind{"BigTIFF_RGB_tiles", "Byte", 3, kTiles + QStringList{"PHOTOMETRIC=RGB", "BIGTIFF=YES"}},
        Kind{"stack_5_bands", "Byte", 5, {}, 0, false},
        Kind{"stack_6_bands_16bit_6th_alpha_tiles", "UInt16", 6, kTiles + QStringList{"COMPRESS=DEFLATE"}, 6, false}),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zr
