#pragma once
// A JPEG written row by row with the settings ImageMagick's encoder would
// use for a crop of a given image: its markers, quantisation tables, chroma
// sampling and colour space are taken from a one-pixel image ImageMagick
// encodes with the same attributes; the DCT and the Huffman optimisation
// follow the encoder's own choices for the quality and the size. Each slice
// is encoded once, as the rows arrive.
#include "tiling/base/CoreImages.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace zr {

class JpegRows {
public:
    // like carries the attributes (quality, sampling factor, profiles,
    // comment, resolution, colour space); the file is width x height. Null
    // with *error when the file cannot be written (nor ImageMagick's probe
    // made); null with *error empty for settings libjpeg does not take here,
    // which ImageMagick's encoder writes.
    static std::unique_ptr<JpegRows> Open(const QString& path, const MagickCore::_Image* like, int width,
                                          int height, std::optional<ImageError>* error);
    ~JpegRows();
    JpegRows(const JpegRows&) = delete;
    JpegRows& operator=(const JpegRows&) = delete;

    // 1 (grey) or 3 (RGB) 8-bit samples a pixel.
    int channels() const;
    // count rows of width x channels samples, in order from the top.
    std::optional<ImageError> write(const uint8_t* rows, int count);
    // After the last row: codes the file (its optimised tables or
    // progressive scans, from the blocks held until now; a grey file when
    // every pixel had equal red, green and blue, as the encoder writes one).
    std::optional<ImageError> endRows();
    // Then puts it in place.
    std::optional<ImageError> finish();
    // Drops what was written; the target is not touched.
    void discard();

    struct State;

private:
    explicit JpegRows(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

} // namespace zr
