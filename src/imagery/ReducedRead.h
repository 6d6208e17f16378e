#pragma once
// An image file read already reduced, for a picture far smaller than the
// image: a JPEG is decoded at a reduced DCT scale, a PNG, TIFF or GIF a band
// of rows at a time, and blocks of pixels are averaged as the rows pass. Memory
// follows the reduced size and one band of the file, never the whole image.
#include <QString>
#include <cstdint>
#include <vector>

namespace zr {

// The kind of image a file holds, by its first bytes (the name plays no part).
enum class ImageSignature { Other, Jpeg, Png, Tiff, Gif, Jpeg2000 };
ImageSignature SignatureOf(const QString& file);

struct ReducedPixels {
    int32_t width = 0;
    int32_t height = 0;
    // width x height x 4 bytes: R G B A, not premultiplied.
    std::vector<uint8_t> rgba;
};

enum class ReducedStatus {
    Done,
    // Not a kind this reader takes (a CMYK JPEG, an interlaced PNG or GIF, a
    // TIFF libtiff cannot give as RGBA, ...): read it some other way.
    NotTaken,
    // A file of a taken kind whose data cannot be decoded.
    Damaged,
};

struct ReducedImage {
    ReducedStatus status = ReducedStatus::NotTaken;
    ReducedPixels pixels;
};

// The image reduced to between about two and four times targetWidth x
// targetHeight on each side (never enlarged), for a final resize to the
// target; a side at or below twice the target is kept at its own size.
ReducedImage ReadReduced(const QString& file, int32_t targetWidth, int32_t targetHeight);

} // namespace zr
