#pragma once
// A TIFF written a band of rows at a time, as ImageMagick's encoder writes a
// crop of an uncompressed or JPEG-compressed 8-bit colour image: no
// compression, contiguous RGB samples, strips of about a megabyte, and the
// resolution and chromaticity tags of the source.
#include "tiling/base/CoreImages.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace zr {

class TiffRows {
public:
    // True when a crop of like is written so by ImageMagick (less the grey
    // case, which finish() hands back to it).
    static bool Suits(const MagickCore::_Image* like);
    static std::unique_ptr<TiffRows> Open(const QString& path, const MagickCore::_Image* like, int width, int height,
                                          std::optional<ImageError>* error);
    ~TiffRows();
    TiffRows(const TiffRows&) = delete;
    TiffRows& operator=(const TiffRows&) = delete;

    // count rows of width x 3 8-bit samples, from the top.
    std::optional<ImageError> write(const uint8_t* rows, int count);
    // Completes the file and puts it in place. ImageMagick writes a grey
    // file for grey pixels: with allGrey it re-encodes the file for that.
    std::optional<ImageError> finish(bool allGrey, size_t quality);
    void discard();

    struct State;

private:
    explicit TiffRows(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

} // namespace zr
