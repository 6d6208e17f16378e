#pragma once
#include "tiling/TileImages.h"

#include <QString>
#include <optional>

namespace zr {

// The full-resolution file of one grid cell's window, filled row by row as
// the source streams by and written as a crop of the source would be (its
// quality is the source's); what lies beyond the image is black.
class SliceWriter {
public:
    SliceWriter(const QString& path, const QString& format, const MagickCore::_Image* like, int edge, bool inside);
    ~SliceWriter();
    SliceWriter(const SliceWriter&) = delete;
    SliceWriter& operator=(const SliceWriter&) = delete;

    // Row y of the window: count packets (and colour indexes) put at column x.
    std::optional<ImageError> putRow(int y, long x, size_t count, const void* pixels, const void* indexes);
    // Encodes the slice and puts it in place.
    std::optional<ImageError> finish();

private:
    QString path_;
    QString format_;
    ImagePtr image_;
    std::optional<ImageError> failure_;
};

} // namespace zr
