#pragma once
// Turns a raster's samples into 8-bit picture values, as the image tools
// downstream read a deep TIFF: whole-number samples are scaled from their
// full range (the band's stated bit depth, else its type's) to 0..255.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class GDALDataset;
class GDALRasterBand;

namespace zrtool {

struct SampleRange {
    int bits = 8;          // significant bits of a sample
    bool isSigned = false; // signed samples are moved up by half their range
};

// v * 255 / (2^bits - 1), rounded; values beyond the range are clamped.
uint8_t ScaleToByte(int64_t value, const SampleRange& range);
uint8_t ScaleToByte(uint64_t value, const SampleRange& range);

// The band's range, or nothing with `error` naming the sample type when its
// samples are not whole numbers (floating point, complex).
std::optional<SampleRange> SampleRangeOf(GDALRasterBand& band, std::string& error);

// The same for every listed band (numbered from 1): the first refusal wins.
bool CheckBands(GDALDataset& ds, const std::vector<int>& bands, std::string& error);

// Reads the window (x, y, w, h) of the listed bands as 8-bit samples into
// out: sample b of pixel (c, r) goes to out[r * lineSpace + c * pixelSpace + b].
// Reads a few rows at a time, so deep samples never take more than a
// bounded buffer.
bool ReadWindowBytes(GDALDataset& ds, const std::vector<int>& bands, int x, int y, int w, int h, uint8_t* out,
                     std::size_t pixelSpace, std::size_t lineSpace, std::string& error);

} // namespace zrtool
