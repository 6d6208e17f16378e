/*
 * Turns whole-number raster samples of any depth into bytes in an interleaved 8-bit buffer.
 * SampleRangeOf works out a band's bit depth and signedness from its GDAL type and metadata, and
 * refuses floating and complex types; CheckBands runs it over a list of bands before any reading.
 * ReadWindowBytes then fills one byte lane per band, copying unsigned bytes straight through and
 * reading other types in strips widened to 64 bits, which ScaleToByte shifts and rescales to
 * 0..255.
 */
#include "SampleBytes.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cstdlib>

namespace zrtool {

namespace {

// About 8 MiB of 64-bit samples per read, however wide the window.
constexpr std::size_t kStripSamples = std::size_t(1) << 20;

unsigned __int128 fullScale(int bits)
{
    return (unsigned __int128)(1) << bits;
}

uint8_t scaled(unsigned __int128 v, int bits)
{
    const unsigned __int128 max = fullScale(bits) - 1;
    if (v > max)
        v = max;
    // Adding max before dividing by 2 * max rounds v * 255 / max to nearest: with bits = 12, max =
    // 4095 and v = 2048 gives (1044480 + 4095) / 8190 = 128, and v = 4095 gives 255.
    return uint8_t((v * 510 + max) / (max * 2));
}

template <typename T>
bool readScaled(GDALRasterBand& band, GDALDataType type, const SampleRange& range, int x, int y, int w, int h,
                uint8_t* out, std::size_t pixelSpace, std::size_t lineSpace, std::string& error)
{
    // Rows per strip keep the buffer near kStripSamples whatever the width: w = 1000 gives 1048
    // rows, and a window wider than 2^20 is read one row at a time.
    const int rowsPerRead = int(std::max<std::size_t>(1, kStripSamples / std::size_t(w)));
    std::vector<T> buffer(std::size_t(w) * std::size_t(std::min(rowsPerRead, h)));
    for (int row = 0; row < h; row += rowsPerRead) {
        const int rows = std::min(rowsPerRead, h - row);
        // GDAL converts the band's type to the 64-bit T here, so every whole-number type reaches
        // ScaleToByte in one form.
        if (band.RasterIO(GF_Read, x, y + row, w, rows, buffer.data(), w, rows, type, 0, 0) != CE_None) {
            error = CPLGetLastErrorMsg();
            return false;
        }
        for (int r = 0; r < rows; ++r) {
            uint8_t* line = out + std::size_t(row + r) * lineSpace;
            const T* in = buffer.data() + std::size_t(r) * std::size_t(w);
            for (int c = 0; c < w; ++c)
                line[std::size_t(c) * pixelSpace] = ScaleToByte(in[c], range);
        }
    }
    return true;
}

} // namespace

uint8_t ScaleToByte(uint64_t value, const SampleRange& range)
{
    // A value read from a signed band is capped at INT64_MAX first, so the cast to int64_t cannot
    // wrap negative.
    if (range.isSigned)
        return ScaleToByte(int64_t(std::min<uint64_t>(value, uint64_t(INT64_MAX))), range);
    return scaled(value, range.bits);
}

uint8_t ScaleToByte(int64_t value, const SampleRange& range)
{
    // Signed samples move up by 2^(bits-1): for 8-bit signed, -128 becomes 0 and 127 becomes 255;
    // an Int16 value of -1 becomes 32767 and scales to 127.
    const __int128 offset = range.isSigned ? __int128(fullScale(range.bits - 1)) : 0;
    const __int128 moved = __int128(value) + offset;
    return scaled(moved < 0 ? 0 : (unsigned __int128)(moved), range.bits);
}

std::optional<SampleRange> SampleRangeOf(GDALRasterBand& band, std::string& error)
{
    const GDALDataType type = band.GetRasterDataType();
    if (GDALDataTypeIsComplex(type) || GDALDataTypeIsFloating(type) || type == GDT_Unknown) {
        error = std::string(GDALGetDataTypeName(type) ? GDALGetDataTypeName(type) : "unknown")
            + " samples, which have no 8-bit picture; only whole-number samples can be converted";
        return std::nullopt;
    }
    SampleRange range;
    range.bits = GDALGetDataTypeSizeBits(type);
    range.isSigned = GDALDataTypeIsSigned(type);
    // A byte band counts as signed only when its IMAGE_STRUCTURE metadata says SIGNEDBYTE.
    if (type == GDT_Byte) {
        const char* pixelType = band.GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
        range.isSigned = pixelType && EQUAL(pixelType, "SIGNEDBYTE");
    }
    // A 12-bit JPEG 2000 or a 4-bit ERDAS band comes in a wider type and
    // says how many of its bits are used.
    if (const char* nbits = band.GetMetadataItem("NBITS", "IMAGE_STRUCTURE")) {
        const int stated = std::atoi(nbits);
        // NBITS can only narrow the range, so a 12-bit value in a UInt16 band scales against 4095.
        // A stated 0, text atoi reads as 0, or a width at least the type's leaves the type's bits.
        if (stated >= 1 && stated < range.bits)
            range.bits = stated;
    }
    return range;
}

bool CheckBands(GDALDataset& ds, const std::vector<int>& bands, std::string& error)
{
    for (int b : bands) {
        GDALRasterBand* band = ds.GetRasterBand(b);
        if (!band) {
            error = "there is no band " + std::to_string(b);
            return false;
        }
        if (!SampleRangeOf(*band, error))
            return false;
    }
    return true;
}

bool ReadWindowBytes(GDALDataset& ds, const std::vector<int>& bands, int x, int y, int w, int h, uint8_t* out,
                     std::size_t pixelSpace, std::size_t lineSpace, std::string& error)
{
    for (std::size_t i = 0; i < bands.size(); ++i) {
        GDALRasterBand* band = ds.GetRasterBand(bands[i]);
        if (!band) {
            error = "there is no band " + std::to_string(bands[i]);
            return false;
        }
        const auto range = SampleRangeOf(*band, error);
        if (!range)
            return false;
        // Band i fills byte i of each pixel, so pixelSpace must be at least bands.size() or the
        // lanes overlap.
        uint8_t* first = out + i;
        // Unsigned 8-bit bands need no scaling, so GDAL writes them straight into the interleaved
        // buffer with the caller's spacing.
        if (range->bits == 8 && !range->isSigned) {
            if (band->RasterIO(GF_Read, x, y, w, h, first, w, h, GDT_Byte, GSpacing(pixelSpace), GSpacing(lineSpace))
                != CE_None) {
                error = CPLGetLastErrorMsg();
                return false;
            }
            continue;
        }
        const bool ok = range->isSigned
            ? readScaled<int64_t>(*band, GDT_Int64, *range, x, y, w, h, first, pixelSpace, lineSpace, error)
            : readScaled<uint64_t>(*band, GDT_UInt64, *range, x, y, w, h, first, pixelSpace, lineSpace, error);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace zrtool
