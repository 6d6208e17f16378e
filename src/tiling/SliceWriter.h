#pragma once
#include "tiling/TileImages.h"

#include <QString>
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

// The full-resolution file of one grid cell's window, filled row by row as
// the source streams by and written as a crop of the source would be (its
// quality is the source's); what lies beyond the image is black.
//
// JPEG and PNG slices of plain 8-bit sources are encoded a band of rows at a
// time on the workers, so only a few bands are held; other formats and
// sources are held whole and encoded by ImageMagick at the end. A slice is
// written to a temporary file and renamed when complete.
class SliceWriter {
public:
    using Post = std::function<void(std::function<void()>)>;

    // post runs a job on a worker thread.
    SliceWriter(const QString& path, const QString& format, const MagickCore::_Image* like, int edge, bool inside,
                Post post);
    ~SliceWriter();
    SliceWriter(const SliceWriter&) = delete;
    SliceWriter& operator=(const SliceWriter&) = delete;

    // Row y of the window, every row once from the top: count packets (and
    // colour indexes) put at column x, the rest of the row black. May wait
    // for the workers to catch up.
    std::optional<ImageError> putRow(int y, long x, size_t count, const void* pixels, const void* indexes);
    // After the last row: the file is completed and put in place (keep) or
    // dropped, on a worker.
    void close(bool keep);
    // Once the workers are idle after close.
    std::optional<ImageError> result();
    // Held whole rather than written in bands.
    bool heldWhole() const { return !banded_; }

private:
    struct Band {
        std::vector<uint8_t> rows;
        int count = 0;
        bool last = false;
    };
    void submit(Band band);
    void drain();
    std::optional<ImageError> encode(Band& band);
    std::optional<ImageError> finishFile();
    std::optional<ImageError> pngFallback();

    QString path_;
    QString format_;
    int edge_ = 0;
    size_t quality_ = 0;
    Post post_;
    ImagePtr like_; // the source's attributes
    bool banded_ = false;
    int channels_ = 3;
    bool grey_ = true;

    // Decoder thread.
    Band band_;
    ImagePtr image_; // held whole
    std::optional<ImageError> failure_;

    // Workers, one at a time.
    std::unique_ptr<JpegRows> jpeg_;
    std::unique_ptr<PngRows> png_;
    QString pngPart_;
    int pngFile_ = -1;
    std::vector<uint8_t> pending_; // PNG rows held until the colours decide the encoder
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
