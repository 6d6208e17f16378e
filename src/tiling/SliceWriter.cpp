#include "SliceWriter.h"

#include "tiling/TileFiles.h"

#include <Magick++.h>
#include <QFileInfo>

namespace zr {

SliceWriter::SliceWriter(const QString& path, const QString& format, const MagickCore::Image* like, int edge,
                         bool inside)
    : path_(path), format_(format)
{
    try {
        image_ = BlankLike(like, size_t(edge), size_t(edge), inside);
    } catch (const ImageError& e) {
        failure_ = e;
    }
}

SliceWriter::~SliceWriter() = default;

std::optional<ImageError> SliceWriter::putRow(int y, long x, size_t count, const void* pixels, const void* indexes)
{
    if (failure_ || count == 0)
        return failure_;
    try {
        PutRow(image_.get(), x, y, count, pixels, indexes);
    } catch (const ImageError& e) {
        failure_ = e;
    }
    return failure_;
}

std::optional<ImageError> SliceWriter::finish()
{
    if (failure_)
        return failure_;
    const size_t quality = image_->quality;
    std::optional<ImageError> e = WriteImageFile(image_.get(), path_, quality, format_);
    image_.reset();
    return e;
}

} // namespace zr
