// Converts an ERDAS IMAGINE image to a GeoTIFF:
//   img2tif [-rgb <r> <g> <b>] -i <image.img> -o <image.tif>
// The bands listed by -rgb (those the image has) become the GeoTIFF's bands;
// an image of fewer bands gives a one-band GeoTIFF of its first band. The
// GeoTIFF holds 8-bit samples, an RGB one marked as RGB: deeper whole-number
// samples are scaled from their bit depth, floating-point ones are refused.
#include "SampleBytes.h"
#include "ToolFiles.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

int fail(const std::string& message, int code = 1)
{
    std::cerr << "img2tif: " << message << "\n";
    return code;
}

// About 16 MiB of output rows per step, however large the image.
constexpr std::size_t kStepBytes = std::size_t(16) << 20;

// Writes the kept bands as an 8-bit GeoTIFF with the source's placement.
// `error` is the whole reason, naming the output or the input.
bool convert(GDALDataset& source, const std::vector<int>& kept, const GDALColorTable* palette,
             const std::string& path, const std::string& output, std::string& error)
{
    const std::string cannotWrite = "cannot write '" + output + "': ";
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!gtiff) {
        error = "GDAL has no GeoTIFF driver";
        return false;
    }
    const int width = source.GetRasterXSize(), height = source.GetRasterYSize();
    const int bands = int(kept.size());
    CPLStringList options;
    if (!palette)
        options.SetNameValue("PHOTOMETRIC", bands == 3 ? "RGB" : "MINISBLACK");
    CPLErrorReset();
    std::unique_ptr<GDALDataset> out(gtiff->Create(path.c_str(), width, height, bands, GDT_Byte, options.List()));
    if (!out) {
        error = cannotWrite + CPLGetLastErrorMsg();
        return false;
    }
    double gt[6];
    if (source.GetGeoTransform(gt) == CE_None)
        out->SetGeoTransform(gt);
    if (const OGRSpatialReference* srs = source.GetSpatialRef())
        out->SetSpatialRef(srs);
    if (source.GetGCPCount() > 0)
        out->SetGCPs(source.GetGCPCount(), source.GetGCPs(), source.GetGCPSpatialRef());
    if (palette)
        out->GetRasterBand(1)->SetColorTable(const_cast<GDALColorTable*>(palette));

    const std::size_t line = std::size_t(width) * std::size_t(bands);
    const int rowsPerStep = int(std::max<std::size_t>(1, kStepBytes / std::max<std::size_t>(line, 1)));
    std::vector<uint8_t> rows(line * std::size_t(std::min(rowsPerStep, height)));
    for (int y = 0; y < height; y += rowsPerStep) {
        const int n = std::min(rowsPerStep, height - y);
        // Palette entries are indices, taken as they are.
        const bool read = palette
            ? source.GetRasterBand(kept[0])->RasterIO(GF_Read, 0, y, width, n, rows.data(), width, n, GDT_Byte, 0, 0)
                == CE_None
            : zrtool::ReadWindowBytes(source, kept, 0, y, width, n, rows.data(), std::size_t(bands), line, error);
        if (!read) {
            if (error.empty())
                error = CPLGetLastErrorMsg();
            error = "cannot read '" + std::string(source.GetDescription()) + "': " + error;
            return false;
        }
        if (out->RasterIO(GF_Write, 0, y, width, n, rows.data(), width, n, GDT_Byte, bands, nullptr, bands,
                          GSpacing(line), 1, nullptr)
            != CE_None) {
            error = cannotWrite + CPLGetLastErrorMsg();
            return false;
        }
    }
    CPLErrorReset();
    out.reset(); // flushes the last blocks; a failure shows as the last error
    if (CPLGetLastErrorType() >= CE_Failure) {
        error = cannotWrite + CPLGetLastErrorMsg();
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string input, output;
    std::vector<int> bands{1, 2, 3};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-i" && i + 1 < argc) {
            input = argv[++i];
        } else if (a == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (a == "-rgb" && i + 3 < argc) {
            bands.clear();
            for (int k = 0; k < 3; ++k) {
                char* end = nullptr;
                const long b = std::strtol(argv[++i], &end, 10);
                if (*end != '\0' || b < 1)
                    return fail("-rgb needs three band numbers", 2);
                bands.push_back(int(b));
            }
        } else {
            return fail("unknown or incomplete option '" + a + "'", 2);
        }
    }
    if (input.empty() || output.empty())
        return fail("usage: [-rgb <r> <g> <b>] -i <image.img> -o <image.tif>", 2);

    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALAllRegister();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const char* const onlyErdas[] = {"HFA", nullptr};
    std::unique_ptr<GDALDataset> source(
        GDALDataset::Open(input.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, onlyErdas, nullptr, nullptr));
    if (!source) {
        VSIStatBufL st;
        if (VSIStatL(input.c_str(), &st) != 0)
            return fail("'" + input + "' does not exist");
        const std::string why = CPLGetLastErrorMsg();
        return fail("'" + input + "' is not an ERDAS IMAGINE image GDAL can read" + (why.empty() ? "" : ": " + why));
    }

    std::vector<int> kept;
    for (int b : bands)
        if (b <= source->GetRasterCount())
            kept.push_back(b);
    if (kept.size() != 3) {
        if (source->GetRasterCount() < 1)
            return fail("'" + input + "' has no raster bands");
        kept = {1};
    }

    std::string error;
    const GDALColorTable* palette = kept.size() == 1 ? source->GetRasterBand(kept[0])->GetColorTable() : nullptr;
    if (palette && source->GetRasterBand(kept[0])->GetRasterDataType() != GDT_Byte)
        return fail("'" + input + "' has a palette indexed by "
                    + GDALGetDataTypeName(source->GetRasterBand(kept[0])->GetRasterDataType())
                    + " samples, which an 8-bit GeoTIFF cannot hold");
    if (!palette && !zrtool::CheckBands(*source, kept, error))
        return fail("'" + input + "' holds " + error);

    const std::string temporary = zrtool::TemporaryNameFor(output);
    if (!convert(*source, kept, palette, temporary, output, error)) {
        std::remove(temporary.c_str());
        return fail(error);
    }
    if (!zrtool::CommitFile(temporary, output, error))
        return fail(error);
    return 0;
}
