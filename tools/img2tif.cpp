// Converts an ERDAS IMAGINE image to a GeoTIFF:
//   img2tif [-rgb <r> <g> <b>] -i <image.img> -o <image.tif>
// The bands listed by -rgb (those the image has) become the GeoTIFF's bands;
// an image of fewer bands gives a one-band GeoTIFF of its first band.
#include "ToolFiles.h"

#include <gdal_priv.h>
#include <gdal_utils.h>

#include <cpl_conv.h>
#include <cpl_string.h>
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

    CPLStringList args;
    args.AddString("-q");
    args.AddString("-of");
    args.AddString("GTiff");
    for (int b : kept) {
        args.AddString("-b");
        args.AddString(std::to_string(b).c_str());
    }
    GDALTranslateOptions* options = GDALTranslateOptionsNew(args.List(), nullptr);
    const std::string temporary = zrtool::TemporaryNameFor(output);
    int usageError = FALSE;
    CPLErrorReset();
    GDALDatasetH result = GDALTranslate(temporary.c_str(), GDALDataset::ToHandle(source.get()), options, &usageError);
    GDALTranslateOptionsFree(options);
    if (result)
        GDALClose(result); // flushes the last blocks; a failure shows as the last error
    if (!result || CPLGetLastErrorType() >= CE_Failure) {
        std::remove(temporary.c_str());
        return fail("cannot write '" + output + "': " + CPLGetLastErrorMsg());
    }
    std::string error;
    if (!zrtool::CommitFile(temporary, output, error))
        return fail(error);
    return 0;
}
