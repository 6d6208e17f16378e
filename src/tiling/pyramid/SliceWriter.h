#pragma once
// A slice file written from the grid engine's tiles as they come.
#include "tiling/base/CoreImages.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zr {

class JpegRows;
class PngRows;
class TiffRows;

// The full-resolution file of one grid cell's window, made of the cell's
// finest tiles a row at a time (each 256 pixels high, side by side across
// the window) and written as a crop of the source would be (its quality is
// the source's); what lies beyond the image is black in those tiles.
//
// JPEG, PNG and TIFF slices of plain 8-bit sources are encoded a row of tiles at a
// time on the workers, so only a few rows are held. Other formats and
// sources (and PNG rows until their colours are known) wait in a spool file
// beside the slice; ImageMagick encodes them at the end from one whole
// image, one such slice at a time. A slice is
// written to a temporary file and renamed when complete; whatever it held
// is freed then.
class SliceWriter {
public:
    using Post = std::function<void(std::function<void()>)>;
    using Failed = std::function<void(const ImageError&)>;

    // post runs a job on a worker thread. Once cancelled is set (the run is
    // over), nothing more is encoded and the file is dropped; an encode in
    // progress ends early. failed hears of the writer's own first failure,
    // on whichever thread met it, unless the run is over by then.
    SliceWriter(const QString& path, const QString& format, const MagickCore::_Image* like, int edge, bool inside,
                Post post, const std::atomic<bool>& cancelled, Failed failed);
    ~SliceWriter();
    SliceWriter(const SliceWriter&) = delete;
    SliceWriter& operator=(const SliceWriter&) = delete;

    // The next row of tiles, from the top; they are read on a worker and
    // must not change meanwhile. May wait for the workers to catch up.
    void putTiles(std::vector<ImagePtr> tiles);
    // After the last row: the file is completed and put in place (keep) or
    // dropped, on a worker.
    void close(bool keep);
    // Once the workers are idle after close.
    std::optional<ImageError> result();

private:
    struct Band {
        std::vector<ImagePtr> tiles;
        bool last = false;
    };
    std::optional<ImageError> start(const MagickCore::_Image* like, bool inside);
    void report(const ImageError& error);
    void fail(const ImageError& error);
    void submit(Band band);
    void drain();
    void finishBand(bool keep, std::optional<ImageError> error);
    void settle(const std::optional<ImageError>& error, bool kept);
    std::optional<ImageError> writeWhole(MagickCore::_Image* image);
    std::optional<ImageError> encode(const Band& band);
    std::optional<ImageError> encodeRows(const uint8_t* rows, int count);
    std::optional<ImageError> keepRows(const void* data, size_t size);
    bool readKept(size_t offset, void* data, size_t size) const;
    std::optional<ImageError> finishFile();
    std::optional<ImageError> wholeFile();
    std::optional<ImageError> pngFallback();
    void release(bool drop);

    QString path_;
    QString format_;
    int edge_ = 0;
    size_t quality_ = 0;
    Post post_;
    // Made beforehand: when memory runs out there is none to make it with.
    ImageError outOfMemory_;
    const std::atomic<bool>& cancelled_;
    Failed failed_;
    ImagePtr like_; // the source's attributes
    bool banded_ = false;
    int channels_ = 3;
    bool grey_ = true;
    bool inside_ = false;
    bool indexes_ = false; // whole slices keep colour indexes (colour-mapped or CMYK sources)

    std::optional<ImageError> failure_; // on construction

    // Workers, one at a time.
    int row_ = 0; // tile rows put so far
    std::unique_ptr<JpegRows> jpeg_;
    std::unique_ptr<TiffRows> tiff_;
    std::unique_ptr<PngRows> png_;
    QString pngPart_;
    int pngFile_ = -1;
    // Rows kept until the end (whole slices, or PNG rows until the colours
    // decide the encoder): an unlinked file, so memory holds none of them.
    int spool_ = -1;
    size_t spooled_ = 0; // bytes
    std::unique_ptr<class ColourCount> colours_;

    std::mutex mutex_;
    std::condition_variable drained_;
    std::deque<Band> queue_;
    bool draining_ = false;
    bool keep_ = true;
    std::optional<ImageError> written_;
    bool done_ = false;
};

} // namespace zr
