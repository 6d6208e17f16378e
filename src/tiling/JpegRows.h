#pragma once
// A JPEG written row by row with the settings ImageMagick's encoder would
// use for a crop of a given image: its markers, quantisation tables, chroma
// sampling and colour space are taken from a one-pixel image ImageMagick
// encodes with the same attributes; the DCT and the Huffman optimisation
// follow the encoder's own choices for the quality and the size.
#include "tiling/TileImages.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zr {

class JpegRows {
public:
    // like carries the attributes (quality, sampling factor, profiles,
    // comment, resolution, colour space); the file is width x height.
    static std::unique_ptr<JpegRows> Open(const QString& path, const MagickCore::_Image* like, int width,
                                          int height, std::optional<ImageError>* error);
    ~JpegRows();
    JpegRows(const JpegRows&) = delete;
    JpegRows& operator=(const JpegRows&) = delete;

    // 1 (grey) or 3 (RGB) 8-bit samples a pixel.
    int channels() const;
    // count rows of width x channels samples, in order from the top.
    std::optional<ImageError> write(const uint8_t* rows, int count);
    // After the last row. allGrey: every pixel had equal red, green and
    // blue, which makes the encoder write a grey JPEG.
    std::optional<ImageError> endRows(bool allGrey);
    // Then completes the file (its optimised tables, progressive scans or
    // grey form) and puts it in place. Holds all of its blocks meanwhile.
    std::optional<ImageError> finish();
    // Drops what was written; the target is not touched.
    void discard();

    // Runs job (a finish) through post once fewer than the set number of
    // finishes run; a waiting finish holds no thread.
    using Post = std::function<void(std::function<void()>)>;
    static void ScheduleFinish(const Post& post, std::function<void()> job);
    static void SetConcurrentFinishes(int count);

    struct State;

private:
    explicit JpegRows(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

} // namespace zr
