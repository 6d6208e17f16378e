/*
 * Writes one square slice of edge by edge pixels, fed a band of 256-row tiles at a time from the
 * top. The constructor picks how to write it: JPEG or TIFF rows for sources that suit them, PNG
 * rows once the colour count rules out a palette, or otherwise a blank image that is filled and
 * written by ImageMagick at the end. putTiles and close queue bands, and submit posts drain to a
 * worker only when none is draining, so bands are encoded in order. The queue holds at most
 * kQueued bands before the caller waits. The last band finishes or drops the file and sets the
 * state that result reads.
 */
#include "SliceWriter.h"

#include "platform/FileSystem.h"
#include "tiling/JpegRows.h"
#include "tiling/TileFiles.h"
#include "tiling/TiffRows.h"

#include <Magick++.h>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zr {

namespace {

// Bands waiting for the encoder of one slice before the decoder waits.
constexpr size_t kQueued = 4;

// True only for direct-class pixels of at most 8 bits in sRGB or grey; only such sources try JPEG
// bands.
bool PlainEightBit(const MagickCore::Image* like)
{
    return like->storage_class == MagickCore::DirectClass && like->depth <= 8
        && (like->colorspace == MagickCore::sRGBColorspace || like->colorspace == MagickCore::GRAYColorspace);
}

// Case-insensitive match against any of the names; an empty list gives false.
bool IsFormat(const QString& format, std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        if (format.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Reads errno, so it must be called straight after the failing system call.
ImageError SystemFailure(const char* what, const QString& path)
{
    return {QStringLiteral("unable to %1 image `%2': %3").arg(QLatin1String(what), path,
                                                              SystemReason(errno)),
            MagickCore::FileOpenError};
}

// Other threads read the same tiles (to reduce and write them): a view of
// its own keeps this read apart from theirs when the pixels are on disk.
class TileView {
public:
    // indexes belongs to the region last fetched through this view, so encode calls pixels first.
    explicit TileView(MagickCore::Image* tile) : tile_(tile), view_(MagickCore::AcquireVirtualCacheView(tile, nullptr)) {}
    ~TileView() { MagickCore::DestroyCacheView(view_); }
    const MagickCore::PixelPacket* pixels(CoreExceptions& ex) const
    {
        return MagickCore::GetCacheViewVirtualPixels(view_, 0, 0, tile_->columns, tile_->rows, ex.get());
    }
    const MagickCore::IndexPacket* indexes() const { return MagickCore::GetCacheViewVirtualIndexQueue(view_); }

private:
    MagickCore::Image* tile_;
    MagickCore::CacheView* view_;
};

} // namespace

SliceWriter::SliceWriter(const QString& path, const QString& format, const MagickCore::Image* like, int edge,
                         bool inside, Post post)
    : path_(path), format_(format), edge_(edge), quality_(like->quality), post_(std::move(post))
{
    CoreExceptions ex;
    // A 1×1 clone keeps the source's attributes for the encoders and the fallback without holding
    // its pixels.
    like_ = Adopt(MagickCore::CloneImage(like, 1, 1, MagickCore::MagickTrue, ex.get()));
    if (!like_) {
        failure_ = ex.error("clone failed");
        return;
    }
    // A JPEG open error other than FileOpenError drops through to the whole-image path below.
    if (IsFormat(format, {"JPG", "JPEG"}) && PlainEightBit(like)) {
        std::optional<ImageError> error;
        jpeg_ = JpegRows::Open(path, like_.get(), edge, edge, &error);
        if (jpeg_) {
            banded_ = true;
            channels_ = jpeg_->channels();
            return;
        }
        // Settings it does not write itself go to ImageMagick whole.
        if (error && error->severity == MagickCore::FileOpenError) {
            failure_ = error;
            return;
        }
    } else if (IsFormat(format, {"TIF", "TIFF"}) && TiffRows::Suits(like)) {
        std::optional<ImageError> error;
        tiff_ = TiffRows::Open(path, like_.get(), edge, edge, &error);
        if (!tiff_) {
            failure_ = error;
            return;
        }
        banded_ = true;
        return;
    } else if (IsFormat(format, {"PNG"}) && PngDirectPossible(like, quality_) && !like->matte) {
        banded_ = true;
        colours_ = std::make_unique<ColourCount>();
        return;
    }
    try {
        // Sources that take none of the banded paths are held whole and written in finishFile.
        image_ = BlankLike(like, size_t(edge), size_t(edge), inside);
    } catch (const ImageError& e) {
        failure_ = e;
    }
}

SliceWriter::~SliceWriter()
{
    // pngPart_ is cleared after a successful rename, so only an unfinished part file is removed
    // here.
    if (pngFile_ >= 0)
        ::close(pngFile_);
    if (!pngPart_.isEmpty())
        ::unlink(QFile::encodeName(pngPart_).constData());
}

void SliceWriter::putTiles(std::vector<ImagePtr> tiles)
{
    // A writer that could not start has nothing to write into.
    if (!failure_)
        submit(Band{std::move(tiles), false});
}

void SliceWriter::close(bool keep)
{
    {
        std::lock_guard lock(mutex_);
        // A writer that failed at construction never keeps a file.
        keep_ = keep && !failure_;
    }
    // A last band skips the wait for room in submit, so close never blocks on a full queue.
    submit(Band{{}, true});
}

std::optional<ImageError> SliceWriter::result()
{
    std::lock_guard lock(mutex_);
    // A construction failure wins; otherwise the slice must have reached done_ before written_
    // counts.
    if (failure_)
        return failure_;
    if (!done_)
        return ImageError{QStringLiteral("unable to write image `%1': the slice was not completed").arg(path_), 0};
    return written_;
}

void SliceWriter::submit(Band band)
{
    std::unique_lock lock(mutex_);
    if (!band.last)
        drained_.wait(lock, [this] { return queue_.size() < kQueued; });
    queue_.push_back(std::move(band));
    // draining_ is set under the lock, so at most one drain runs at a time and bands keep their
    // order.
    if (!draining_) {
        draining_ = true;
        post_([this] { drain(); });
    }
}

void SliceWriter::drain()
{
    for (;;) {
        Band band;
        bool keep = true;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                // Cleared under the lock so the next submit posts a new drain.
                draining_ = false;
                drained_.notify_all();
                return;
            }
            band = std::move(queue_.front());
            queue_.pop_front();
            keep = keep_;
            // Wakes a submit waiting for room.
            drained_.notify_all();
        }
        std::optional<ImageError> error;
        {
            std::lock_guard lock(mutex_);
            error = written_;
        }
        // The last band finishes or drops the file.
        if (band.last) {
            if (keep && !error && jpeg_) {
                // The flag says the slice was seen as 3 channels and every pixel had equal red,
                // green and blue.
                error = jpeg_->endRows(grey_ && channels_ == 3);
                if (!error) {
                    // The heavy part waits for its turn without this thread.
                    JpegRows::ScheduleFinish(post_, [this] {
                        std::optional<ImageError> e = jpeg_->finish();
                        if (e)
                            jpeg_->discard();
                        jpeg_.reset();
                        std::lock_guard lock(mutex_);
                        written_ = e;
                        done_ = true;
                    });
                    continue;
                }
            } else if (keep && !error) {
                error = finishFile();
            }
            // The PNG part file is only closed here; the destructor removes it.
            if (error || !keep) {
                if (jpeg_)
                    jpeg_->discard();
                if (tiff_)
                    tiff_->discard();
                if (pngFile_ >= 0)
                    ::close(std::exchange(pngFile_, -1));
            }
            jpeg_.reset();
            tiff_.reset();
            png_.reset();
            pending_ = {};
            image_.reset();
            std::lock_guard lock(mutex_);
            written_ = error;
            done_ = true;
            continue;
        }
        // Bands after an error are still popped, so the decoder never waits forever, but they are
        // not encoded.
        if (!error)
            error = encode(band);
        std::lock_guard lock(mutex_);
        // The first error is kept.
        if (error && !written_)
            written_ = error;
    }
}

std::optional<ImageError> SliceWriter::encode(const Band& band)
{
    constexpr int kTile = 256;
    // row_ counts bands, so with edge 1000 the fourth band starts at 768 and is 232 rows high.
    const int top = row_++ * kTile;
    const int height = std::min(kTile, edge_ - top);
    CoreExceptions ex;
    if (!banded_) {
        // Tile i is copied to column i*256 of the whole image.
        for (size_t i = 0; i < band.tiles.size(); ++i) {
            const TileView view(band.tiles[i].get());
            const MagickCore::PixelPacket* p = view.pixels(ex);
            if (!p)
                return ex.error("pixel cache failed");
            const MagickCore::IndexPacket* idx = view.indexes();
            try {
                for (int y = 0; y < height; ++y)
                    PutRow(image_.get(), long(i) * kTile, top + y, kTile, p + size_t(y) * kTile,
                           idx ? idx + size_t(y) * kTile : nullptr);
            } catch (const ImageError& e) {
                return e;
            }
        }
        return std::nullopt;
    }
    // With edge 1000 and 3 channels a row is 3000 bytes.
    const size_t stride = size_t(edge_) * size_t(channels_);
    // One band's samples per worker, whichever slice it encodes.
    thread_local std::vector<uint8_t> samples;
    samples.resize(size_t(height) * stride);
    bool grey = grey_;
    for (size_t i = 0; i < band.tiles.size(); ++i) {
        const TileView view(band.tiles[i].get());
        const MagickCore::PixelPacket* p = view.pixels(ex);
        if (!p)
            return ex.error("pixel cache failed");
        for (int y = 0; y < height; ++y) {
            const MagickCore::PixelPacket* in = p + size_t(y) * kTile;
            // Tile i starts i*256*channels bytes into each row: tile 2 at byte 1536 for 3
            // channels.
            uint8_t* q = samples.data() + size_t(y) * stride + i * kTile * size_t(channels_);
            if (channels_ == 1) {
                for (int x = 0; x < kTile; ++x)
                    q[x] = MagickCore::ScaleQuantumToChar(in[x].red);
                continue;
            }
            for (int x = 0; x < kTile; ++x, q += 3) {
                q[0] = MagickCore::ScaleQuantumToChar(in[x].red);
                q[1] = MagickCore::ScaleQuantumToChar(in[x].green);
                q[2] = MagickCore::ScaleQuantumToChar(in[x].blue);
                // Stays true only while every pixel seen has equal channels; grey_ carries it
                // across bands.
                grey = grey && in[x].red == in[x].green && in[x].green == in[x].blue;
            }
        }
    }
    grey_ = grey;
    return encodeRows(samples.data(), height);
}

std::optional<ImageError> SliceWriter::encodeRows(const uint8_t* rows, int count)
{
    const size_t stride = size_t(edge_) * size_t(channels_);
    if (jpeg_)
        return jpeg_->write(rows, count);
    if (tiff_)
        return tiff_->write(rows, count);
    if (png_) {
        if (!png_->write(rows, size_t(count)))
            return SystemFailure("write", path_);
        return std::nullopt;
    }
    // PNG still undecided: rows are held until the colour count settles the encoder.
    pending_.insert(pending_.end(), rows, rows + size_t(count) * stride);
    // A false return means the colours could still fit a palette, so the rows stay held.
    if (!colours_->add(rows, size_t(count) * size_t(edge_), 3))
        return std::nullopt;
    // True colour for certain: write what is held and stream the rest.
    pngPart_ = PartFilePath(path_);
    // O_EXCL makes the open fail if a part file is already there.
    pngFile_ = ::open(QFile::encodeName(pngPart_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (pngFile_ < 0) {
        pngPart_.clear();
        return SystemFailure("open", path_);
    }
    const int fd = pngFile_;
    // A failed write makes png_->write return false.
    png_ = PngRows::Start(like_.get(), size_t(edge_), size_t(edge_), 3, quality_, [fd](const char* data, size_t size) {
        return WriteAll(fd, data, size) == 0;
    });
    // Every held row is written first, pending_.size() / stride of them.
    if (!png_ || !png_->write(pending_.data(), pending_.size() / stride))
        return SystemFailure("write", path_);
    pending_ = {};
    return std::nullopt;
}

std::optional<ImageError> SliceWriter::finishFile()
{
    // grey_ lets the TIFF finish record a grey slice.
    if (tiff_)
        return tiff_->finish(grey_, quality_);
    if (png_) {
        const bool ended = png_->end();
        png_.reset();
        // The close result is checked as well, since a failed write may show only there.
        const bool closed = ::close(std::exchange(pngFile_, -1)) == 0;
        if (!ended || !closed)
            return SystemFailure("write", path_);
        // The rename comes only after a clean end and close, so path never holds a partial PNG.
        if (::rename(QFile::encodeName(pngPart_).constData(), QFile::encodeName(path_).constData()) != 0)
            return SystemFailure("write", path_);
        pngPart_.clear();
        return std::nullopt;
    }
    // colours_ without png_ means the count never ruled out a palette, so every row is still in
    // pending_.
    if (colours_)
        return pngFallback();
    return WriteImageFile(image_.get(), path_, quality_, format_);
}

// Few colours: ImageMagick chooses a palette or grey itself.
std::optional<ImageError> SliceWriter::pngFallback()
{
    try {
        // pending_ holds edge by edge RGB bytes here and is imported at once.
        ImagePtr image = BlankLike(like_.get(), size_t(edge_), size_t(edge_), false);
        CoreExceptions ex;
        if (!MagickCore::ImportImagePixels(image.get(), 0, 0, size_t(edge_), size_t(edge_), "RGB",
                                           MagickCore::CharPixel, pending_.data()))
            return ImageError{QStringLiteral("unable to write image `%1'").arg(path_), MagickCore::CoderError};
        pending_ = {};
        return WriteImageFile(image.get(), path_, quality_, format_);
    } catch (const ImageError& e) {
        return e;
    }
}

} // namespace zr
