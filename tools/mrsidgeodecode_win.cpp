// Decodes one window of a raster image into a JPEG, with its world file and
// a log of the image's facts:
//   mrsidgeodecode_win -i <image> -o <out.jpg> [-wf] -ulxy <x> <y> -wh <w> <h> [-log <file>]
// Reads what GDAL reads (JPEG 2000 and the common formats). The part of the
// window beyond the image is black, so every output is exactly w x h. Deep
// samples are scaled to 8 bits; floating-point ones are refused. Windows are
// placed by the image's world file when it has one, as the program placed
// the image, and by its own georeferencing only when it has none.
#include "SampleBytes.h"
#include "ToolFiles.h"

#include <gdal_priv.h>

#include <cpl_conv.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// parse refuses wider or higher windows, and the bound also keeps the int casts of width and
// height in readWindow and writeJpeg in range.
constexpr int64_t kMaxJpegSide = 65500;

struct Options {
    std::string input;
    std::string output;
    std::string log;
    bool worldFile = false;
    // The window's upper-left pixel in image coordinates. It may be negative or lie beyond the
    // image; those parts read as black.
    int64_t x = 0, y = 0;
    int64_t width = 0, height = 0;
};

int fail(const std::string& message, int code = 1)
{
    std::cerr << "mrsidgeodecode_win: " << message << "\n";
    return code;
}

std::optional<int64_t> whole(const char* text)
{
    char* end = nullptr;
    // errno is cleared so that an ERANGE from strtoll marks overflow; empty text and trailing
    // characters are also refused.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0')
        return std::nullopt;
    return v;
}

std::optional<Options> parse(int argc, char** argv, std::string& error)
{
    Options o;
    bool haveXY = false, haveWH = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // When a value is missing, need records the reason and returns false, which sends the
        // option to the final else; that branch keeps the message because `error` is already set.
        auto need = [&](int n) {
            if (i + n >= argc) {
                error = a + " needs " + std::to_string(n) + " value(s)";
                return false;
            }
            return true;
        };
        if (a == "-i" && need(1)) {
            o.input = argv[++i];
        } else if (a == "-o" && need(1)) {
            o.output = argv[++i];
        } else if (a == "-log" && need(1)) {
            o.log = argv[++i];
        } else if (a == "-wf") {
            o.worldFile = true;
        } else if ((a == "-ulxy" || a == "-wh") && need(2)) {
            const auto first = whole(argv[i + 1]);
            const auto second = whole(argv[i + 2]);
            if (!first || !second) {
                error = a + " needs two whole numbers";
                return std::nullopt;
            }
            if (a == "-ulxy") {
                o.x = *first;
                o.y = *second;
                haveXY = true;
            } else {
                o.width = *first;
                o.height = *second;
                haveWH = true;
            }
            i += 2;
        } else {
            if (error.empty())
                error = "unknown option '" + a + "'";
            return std::nullopt;
        }
    }
    // A repeated option keeps its last values; this check only requires that each mandatory option
    // appeared.
    if (o.input.empty() || o.output.empty() || !haveXY || !haveWH) {
        error = "usage: -i <image> -o <out.jpg> [-wf] -ulxy <x> <y> -wh <w> <h> [-log <file>]";
        return std::nullopt;
    }
    if (o.width < 1 || o.height < 1 || o.width > kMaxJpegSide || o.height > kMaxJpegSide) {
        error = "the window must be 1 to " + std::to_string(kMaxJpegSide) + " pixels wide and high";
        return std::nullopt;
    }
    return o;
}

bool looksLikeMrSid(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::memcmp(magic, "msid", 4) == 0;
}

// The window's pixels, 1 (gray) or 3 (RGB) bands, pixel-interleaved; black
// where the window lies beyond the image.
struct Pixels {
    int bands = 0;
    std::vector<uint8_t> data;
};

bool readWindow(GDALDataset& ds, const Options& o, Pixels& px, std::string& error)
{
    const int64_t imageW = ds.GetRasterXSize();
    const int64_t imageH = ds.GetRasterYSize();
    GDALRasterBand* first = ds.GetRasterBand(1);
    const GDALColorTable* palette = first->GetColorTable();
    // A palette on band 1 makes the output RGB even for a one-band image, and the palette path
    // below takes precedence over any other bands.
    const bool rgb = ds.GetRasterCount() >= 3 || palette != nullptr;
    px.bands = rgb ? 3 : 1;
    // The zero fill makes every pixel outside the image black before anything is read.
    px.data.assign(size_t(o.width) * size_t(o.height) * size_t(px.bands), 0);

    const int64_t x0 = std::max<int64_t>(o.x, 0), y0 = std::max<int64_t>(o.y, 0);
    // Clipping to the image: for a 1000 x 800 image and window (-100, 700, 300, 200), the read
    // covers x 0..200 and y 700..800, a 200 x 100 block placed 100 pixels into the buffer's first
    // row.
    const int64_t x1 = std::min(o.x + o.width, imageW), y1 = std::min(o.y + o.height, imageH);
    if (x1 <= x0 || y1 <= y0)
        return true; // wholly beyond the image: all black
    const int w = int(x1 - x0), h = int(y1 - y0);
    const size_t lineBytes = size_t(o.width) * size_t(px.bands);
    uint8_t* origin = px.data.data() + size_t(y0 - o.y) * lineBytes + size_t(x0 - o.x) * size_t(px.bands);

    if (palette) {
        std::vector<uint8_t> index(size_t(w) * size_t(h));
        if (first->RasterIO(GF_Read, int(x0), int(y0), w, h, index.data(), w, h, GDT_Byte, 0, 0) != CE_None) {
            error = CPLGetLastErrorMsg();
            return false;
        }
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                // An index with no colour entry leaves its pixel black, and the entry's fourth
                // component is not used.
                const GDALColorEntry* e = palette->GetColorEntry(index[size_t(r) * size_t(w) + size_t(c)]);
                uint8_t* p = origin + size_t(r) * lineBytes + size_t(c) * 3;
                if (e) {
                    p[0] = uint8_t(e->c1);
                    p[1] = uint8_t(e->c2);
                    p[2] = uint8_t(e->c3);
                }
            }
        }
        return true;
    }
    // Without a palette, bands 1 to 3 become RGB, or band 1 alone becomes gray, the same bands
    // main checked.
    const std::vector<int> bands = rgb ? std::vector<int>{1, 2, 3} : std::vector<int>{1};
    return zrtool::ReadWindowBytes(ds, bands, int(x0), int(y0), w, h, origin, size_t(px.bands), lineBytes, error);
}

bool writeJpeg(const Options& o, Pixels& px, std::string& error)
{
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* jpeg = GetGDALDriverManager()->GetDriverByName("JPEG");
    if (!mem || !jpeg) {
        error = "GDAL has no MEM or JPEG driver";
        return false;
    }
    // The GDAL JPEG driver can only copy an existing dataset, so the pixels are first placed in an
    // in-memory dataset of the window's size.
    std::unique_ptr<GDALDataset> window(mem->Create("", int(o.width), int(o.height), px.bands, GDT_Byte, nullptr));
    if (!window) {
        error = CPLGetLastErrorMsg();
        return false;
    }
    const size_t lineBytes = size_t(o.width) * size_t(px.bands);
    if (window->RasterIO(GF_Write, 0, 0, int(o.width), int(o.height), px.data.data(), int(o.width), int(o.height),
                         GDT_Byte, px.bands, nullptr, px.bands, GSpacing(lineBytes), 1, nullptr)
        != CE_None) {
        error = CPLGetLastErrorMsg();
        return false;
    }
    const std::string temporary = zrtool::TemporaryNameFor(o.output);
    // WORLDFILE=NO stops the driver from writing its own world file; main writes the .jgw from the
    // chosen placement instead.
    const char* options[] = {"QUALITY=95", "WORLDFILE=NO", nullptr};
    std::unique_ptr<GDALDataset> out(
        jpeg->CreateCopy(temporary.c_str(), window.get(), FALSE, const_cast<char**>(options), nullptr, nullptr));
    if (!out) {
        error = CPLGetLastErrorMsg();
        std::remove(temporary.c_str());
        return false;
    }
    // Closing the dataset finishes the JPEG before it is renamed over the output.
    out.reset();
    return zrtool::CommitFile(temporary, o.output, error);
}

// GDAL's transform (the upper-left corner of the image) as world-file
// numbers (the centre of the upper-left pixel).
zrtool::WorldNumbers worldOf(const double gt[6])
{
    // Moves the corner half a pixel along both pixel axes: gt = {500000, 2, 0, 4000000, 0, -2}
    // gives C = 500001 and F = 3999999.
    return {gt[1], gt[4], gt[2], gt[5], gt[0] + 0.5 * gt[1] + 0.5 * gt[2], gt[3] + 0.5 * gt[4] + 0.5 * gt[5]};
}

// The window's world file: the image's, moved to the window's upper-left pixel.
std::vector<std::string> worldLines(const zrtool::WorldNumbers& w, const Options& o)
{
    const double x = double(o.x), y = double(o.y);
    // The window's upper-left pixel centre is C + x*A + y*B, F + x*D + y*E. With the numbers above
    // and window (10, 20), this gives C = 500021 and F = 3999959.
    return {zrtool::WorldNumber(w[0]),
            zrtool::WorldNumber(w[1]),
            zrtool::WorldNumber(w[2]),
            zrtool::WorldNumber(w[3]),
            zrtool::WorldNumber(w[4] + x * w[0] + y * w[2]),
            zrtool::WorldNumber(w[5] + x * w[1] + y * w[3])};
}

// The image's placement: its world file first, since that is what the
// program read and checked; what the image itself carries only without one.
std::optional<zrtool::WorldNumbers> placementOf(GDALDataset& ds, const std::string& input, std::string& error)
{
    bool found = false;
    const auto world = zrtool::ReadImageWorldFile(input, found, error);
    // Once a world file exists, its result is final, even a parse failure with its error; the
    // image's own transform is used only when no world file is found.
    if (found)
        return world;
    double gt[6] = {0, 1, 0, 0, 0, 1};
    if (ds.GetGeoTransform(gt) != CE_None) {
        error = "'" + input + "' is not georeferenced, so no world file can be written";
        return std::nullopt;
    }
    return worldOf(gt);
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto options = parse(argc, argv, error);
    if (!options)
        return fail(error, 2);
    const Options& o = *options;

    // Turning off GDAL's auxiliary files keeps the read from writing beside the input, and CPL_LOG
    // sends GDAL's log to /dev/null.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    CPLSetConfigOption("CPL_LOG", "/dev/null");
    GDALAllRegister();
    // Errors stay off the console, but their messages remain available through CPLGetLastErrorMsg
    // for the tool's own reports.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    std::unique_ptr<GDALDataset> ds(GDALDataset::Open(o.input.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds || ds->GetRasterCount() < 1) {
        // A file starting with the MrSID signature gets its own message; any other failure reports
        // GDAL's last error or a generic reason.
        if (looksLikeMrSid(o.input))
            return fail("'" + o.input + "' is a MrSID image; MrSID images cannot be decoded on this system");
        std::string why = ds ? "it has no raster bands" : CPLGetLastErrorMsg();
        if (why.empty())
            why = "no decoder on this system reads its format";
        return fail("cannot read '" + o.input + "': " + why);
    }

    // The log is written before the window is decoded, so it exists even when a later step fails.
    if (!o.log.empty()) {
        const std::vector<std::string> log = {
            "Input: " + o.input,
            "Format: " + std::string(ds->GetDriver()->GetDescription()),
            "Width: " + std::to_string(ds->GetRasterXSize()),
            "Height: " + std::to_string(ds->GetRasterYSize()),
            "Bands: " + std::to_string(ds->GetRasterCount()),
            "Window: " + std::to_string(o.x) + " " + std::to_string(o.y) + " " + std::to_string(o.width) + " "
                + std::to_string(o.height),
        };
        if (!zrtool::WriteTextFile(o.log, log, error))
            return fail(error);
    }

    std::optional<zrtool::WorldNumbers> placement;
    // Placement is resolved before any image is written, so a missing or unreadable one exits with
    // code 3 and leaves no JPEG.
    if (o.worldFile) {
        placement = placementOf(*ds, o.input, error);
        if (!placement)
            return fail(error, 3);
    }

    {
        const GDALColorTable* palette = ds->GetRasterBand(1)->GetColorTable();
        // This band choice mirrors readWindow's, so unsupported sample types are refused before
        // decoding starts.
        const std::vector<int> bands = ds->GetRasterCount() >= 3 && !palette ? std::vector<int>{1, 2, 3} : std::vector<int>{1};
        if (!zrtool::CheckBands(*ds, bands, error))
            return fail("'" + o.input + "' holds " + error);
    }

    Pixels px;
    if (!readWindow(*ds, o, px, error))
        return fail("cannot decode the window of '" + o.input + "': " + error);
    if (!writeJpeg(o, px, error))
        return fail("cannot write '" + o.output + "': " + error);
    // The world file is written after the JPEG, under the output's name with its extension
    // replaced by jgw.
    if (o.worldFile && !zrtool::WriteTextFile(zrtool::WithExtension(o.output, "jgw"), worldLines(*placement, o), error))
        return fail(error);
    return 0;
}
