// Bands of tiles encoded on the workers by JpegRows, TiffRows or PngRows, or
// spooled for ImageMagick's encoders.
#include "SliceWriter.h"

#include "platform/FileSystem.h"
#include "platform/MemoryReserve.h"
#include "tiling/base/PartFiles.h"
#include "tiling/pyramid/JpegRows.h"
#include "tiling/pyramid/TiffRows.h"
#include "tiling/pyramid/TileFiles.h"
#include "tiling/pyramid/TileImages.h"

#include <Magick++.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace zr {

namespace {

// Bands waiting for the encoder of one slice before the decoder waits.
constexpr size_t kQueued = 4;
constexpr int kTile = 256;
// Rows of a whole slice moved to or from its spool at once.
constexpr int kSpoolRows = 16;

bool PlainEightBit(const MagickCore::Image* like)
{
    return like->storage_class == MagickCore::DirectClass && like->depth <= 8
        && (like->colorspace == MagickCore::sRGBColorspace || like->colorspace == MagickCore::GRAYColorspace);
}

bool IsFormat(const QString& format, std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        if (format.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Slices made whole for ImageMagick are made one at a time, whatever else
// runs: each holds its area in packets, and its encoder as much again. A
// waiting one holds no thread.
class OneWholeSlice {
public:
    void schedule(const SliceWriter::Post& post, std::function<void()> job)
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back({post, std::move(job)});
        startNext();
    }

private:
    struct Waiting {
        SliceWriter::Post post;
        std::function<void()> job;
    };

    // Under the lock. The next one is posted before this one's job ends, so
    // the pool is never idle while any waits.
    void startNext()
    {
        while (!running_ && !waiting_.empty()) {
            Waiting w = std::move(waiting_.front());
            waiting_.pop_front();
            running_ = true;
            try {
                w.post([this, job = std::move(w.job)] {
                    // Whatever the job does, the next one gets its turn.
                    struct Next {
                        OneWholeSlice* self;
                        ~Next()
                        {
                            std::lock_guard lock(self->mutex_);
                            self->running_ = false;
                            self->startNext();
                        }
                    } next{this};
                    job();
                });
            } catch (...) {
                // Not posted: memory ran out, and that slice is not made.
                // None is left waiting for a run that has ended.
                NoteAllocationFailure("writing a slice");
                running_ = false;
            }
        }
    }

    std::mutex mutex_;
    std::deque<Waiting> waiting_;
    bool running_ = false;
};

OneWholeSlice wholeSlices;

// ImageMagick's coders ask their monitor as they go: the encode of a run
// that is over ends there.
struct EncodeWatch {
    MagickCore::Image* image;
    const std::atomic<bool>* cancelled;
};

MagickCore::MagickBooleanType GoOn(const char*, MagickCore::MagickOffsetType, MagickCore::MagickSizeType, void* watch)
{
    const auto* w = static_cast<const EncodeWatch*>(watch);
    if (!w->cancelled->load())
        return MagickCore::MagickTrue;
    // The GIF encoder's dithering asks for every pixel but goes on whatever
    // it hears: an image of no rows leaves it nothing more to do. What it
    // writes then is dropped.
    w->image->rows = 0;
    return MagickCore::MagickFalse;
}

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
    TileView(MagickCore::Image* tile, CoreExceptions& ex)
        : tile_(tile), view_(MagickCore::AcquireVirtualCacheView(tile, ex.get()))
    {
    }
    ~TileView()
    {
        if (view_)
            MagickCore::DestroyCacheView(view_);
    }
    TileView(const TileView&) = delete;
    TileView& operator=(const TileView&) = delete;
    // Null when the view or its pixels could not be had.
    const MagickCore::PixelPacket* pixels(CoreExceptions& ex) const
    {
        return view_ ? MagickCore::GetCacheViewVirtualPixels(view_, 0, 0, tile_->columns, tile_->rows, ex.get())
                     : nullptr;
    }
    // After pixels. Null for a tile without indexes (HasIndexes), and when
    // they could not be had.
    const MagickCore::IndexPacket* indexes() const
    {
        return view_ ? MagickCore::GetCacheViewVirtualIndexQueue(view_) : nullptr;
    }

private:
    MagickCore::Image* tile_;
    MagickCore::CacheView* view_;
};

} // namespace

SliceWriter::SliceWriter(const QString& path, const QString& format, const MagickCore::Image* like, int edge,
                         bool inside, Post post, const std::atomic<bool>& cancelled, Failed failed)
    : path_(path), format_(format), edge_(edge), quality_(like->quality), post_(std::move(post)),
      outOfMemory_{QStringLiteral("out of memory while writing `%1'").arg(path), MagickCore::ResourceLimitError},
      cancelled_(cancelled), failed_(std::move(failed))
{
    failure_ = start(like, inside);
    if (failure_)
        report(*failure_);
}

std::optional<ImageError> SliceWriter::start(const MagickCore::Image* like, bool inside)
{
    CoreExceptions ex;
    like_ = Adopt(MagickCore::CloneImage(like, 1, 1, MagickCore::MagickTrue, ex.get()));
    if (!like_)
        return ex.error("clone failed");
    if (IsFormat(format_, {"JPG", "JPEG"}) && PlainEightBit(like)) {
        std::optional<ImageError> error;
        jpeg_ = JpegRows::Open(path_, like_.get(), edge_, edge_, &error);
        if (jpeg_) {
            banded_ = true;
            channels_ = jpeg_->channels();
            return std::nullopt;
        }
        // Settings it does not write itself (no error) go to ImageMagick whole.
        if (error)
            return error;
    } else if (IsFormat(format_, {"TIF", "TIFF"}) && TiffRows::Suits(like)) {
        std::optional<ImageError> error;
        tiff_ = TiffRows::Open(path_, like_.get(), edge_, edge_, &error);
        if (!tiff_)
            return error;
        banded_ = true;
        return std::nullopt;
    } else if (IsFormat(format_, {"PNG"}) && PngDirectPossible(like, quality_) && !like->matte) {
        banded_ = true;
        colours_ = std::make_unique<ColourCount>();
        return std::nullopt;
    }
    // Held whole: its packets (and indexes) wait in the spool until the end.
    inside_ = inside;
    indexes_ = like->storage_class == MagickCore::PseudoClass || like->colorspace == MagickCore::CMYKColorspace;
    return std::nullopt;
}

void SliceWriter::report(const ImageError& error)
{
    // A slice of a run that stopped or failed elsewhere has nothing to add.
    if (!cancelled_ && failed_)
        failed_(error);
}

SliceWriter::~SliceWriter()
{
    if (pngFile_ >= 0)
        ::close(pngFile_);
    if (spool_ >= 0)
        ::close(spool_);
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
        keep_ = keep && !failure_;
    }
    submit(Band{{}, true});
}

std::optional<ImageError> SliceWriter::result()
{
    std::lock_guard lock(mutex_);
    if (failure_)
        return failure_;
    if (!done_)
        return ImageError{QStringLiteral("unable to write image `%1': the slice was not completed").arg(path_), 0};
    return written_;
}

void SliceWriter::submit(Band band)
{
    std::unique_lock lock(mutex_);
    if (!band.last) {
        // A slice that failed takes no more rows: nothing waits for it.
        drained_.wait(lock, [this] { return queue_.size() < kQueued || written_; });
        if (written_)
            return;
    }
    queue_.push_back(std::move(band));
    if (!draining_) {
        post_([this] { drain(); });
        draining_ = true;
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
                draining_ = false;
                drained_.notify_all();
                return;
            }
            band = std::move(queue_.front());
            queue_.pop_front();
            keep = keep_;
            drained_.notify_all();
        }
        std::optional<ImageError> error;
        {
            std::lock_guard lock(mutex_);
            error = written_;
        }
        if (band.last) {
            finishBand(keep, error);
            continue;
        }
        // A slice to be dropped, or of a run that is over, is not encoded further.
        if (!error && keep && !cancelled_) {
            try {
                error = encode(band);
            } catch (const std::bad_alloc&) {
                NoteAllocationFailure("writing a slice");
                error = outOfMemory_;
            }
            if (error)
                fail(*error);
        }
    }
}

void SliceWriter::fail(const ImageError& error)
{
    {
        std::lock_guard lock(mutex_);
        if (written_)
            return;
        written_ = error;
        drained_.notify_all();
    }
    report(error);
}

void SliceWriter::finishBand(bool keep, std::optional<ImageError> error)
{
    keep = keep && !error && !cancelled_;
    try {
        // A JPEG codes the blocks it holds right here, on this worker.
        if (keep && jpeg_)
            error = jpeg_->endRows();
        // A slice made whole takes memory of the slice's area: these
        // wait for their turn, without this thread.
        if (keep && !error && (!banded_ || (colours_ && !png_))) {
            wholeSlices.schedule(post_, [this] {
                std::optional<ImageError> e;
                // Its turn may come after the run was over.
                const bool kept = !cancelled_;
                try {
                    if (kept)
                        e = finishFile();
                } catch (const std::bad_alloc&) {
                    NoteAllocationFailure("writing a slice");
                    e = outOfMemory_;
                }
                settle(e, kept);
            });
            return;
        }
        if (keep && !error)
            error = finishFile();
    } catch (const std::bad_alloc&) {
        NoteAllocationFailure("writing a slice");
        error = outOfMemory_;
    }
    settle(error, keep);
}

void SliceWriter::settle(const std::optional<ImageError>& error, bool kept)
{
    if (error)
        fail(*error);
    release(error || !kept);
    std::lock_guard lock(mutex_);
    done_ = true;
}

// Everything the slice held goes (drop: its file too), and the C library
// hands the freed memory back rather than keeping it for the rest of the cut.
void SliceWriter::release(bool drop)
{
    if (drop) {
        if (jpeg_)
            jpeg_->discard();
        if (tiff_)
            tiff_->discard();
    }
    if (pngFile_ >= 0)
        ::close(std::exchange(pngFile_, -1));
    if (spool_ >= 0)
        ::close(std::exchange(spool_, -1));
    spooled_ = 0;
    jpeg_.reset();
    tiff_.reset();
    png_.reset();
    colours_.reset();
    malloc_trim(0);
}

std::optional<ImageError> SliceWriter::keepRows(const void* data, size_t size)
{
    if (spool_ < 0) {
        const QByteArray folder = QFile::encodeName(QFileInfo(path_).absolutePath());
        spool_ = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (spool_ < 0) {
            // A file system without unnamed files: a named one, gone at once.
            const QByteArray name = QFile::encodeName(PartFilePath(path_));
            spool_ = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (spool_ >= 0)
                ::unlink(name.constData());
        }
        if (spool_ < 0)
            return SystemFailure("open", path_);
    }
    if (const int error = WriteAll(spool_, static_cast<const char*>(data), size)) {
        errno = error;
        return SystemFailure("write", path_);
    }
    spooled_ += size;
    return std::nullopt;
}

bool SliceWriter::readKept(size_t offset, void* data, size_t size) const
{
    auto* to = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(spool_, to, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        to += n;
        offset += size_t(n);
        size -= size_t(n);
    }
    return true;
}

std::optional<ImageError> SliceWriter::encode(const Band& band)
{
    const int top = row_++ * kTile;
    const int height = std::min(kTile, edge_ - top);
    CoreExceptions ex;
    if (!banded_) {
        // Whole rows of packets, then of indexes, to the spool.
        std::vector<std::unique_ptr<TileView>> views;
        std::vector<const MagickCore::PixelPacket*> pixels;
        std::vector<const MagickCore::IndexPacket*> indexes;
        for (const ImagePtr& tile : band.tiles) {
            views.push_back(std::make_unique<TileView>(tile.get(), ex));
            pixels.push_back(views.back()->pixels(ex));
            if (!pixels.back())
                return ex.error("pixel cache failed");
            indexes.push_back(views.back()->indexes());
            // An edge cell's tiles are made without a map, and need none.
            if (!indexes.back() && HasIndexes(tile.get()))
                return ex.error("pixel cache failed");
        }
        const size_t pixelBytes = size_t(edge_) * sizeof(MagickCore::PixelPacket);
        const size_t rowBytes = pixelBytes + (indexes_ ? size_t(edge_) * sizeof(MagickCore::IndexPacket) : 0);
        std::vector<uint8_t> rows(rowBytes * kSpoolRows, 0);
        for (int y = 0; y < height; ++y) {
            uint8_t* r = rows.data() + size_t(y % kSpoolRows) * rowBytes;
            for (size_t i = 0; i < pixels.size() && (i + 1) * kTile <= size_t(edge_); ++i) {
                std::memcpy(r + i * kTile * sizeof(MagickCore::PixelPacket), pixels[i] + size_t(y) * kTile,
                            kTile * sizeof(MagickCore::PixelPacket));
                if (indexes_ && indexes[i])
                    std::memcpy(r + pixelBytes + i * kTile * sizeof(MagickCore::IndexPacket),
                                indexes[i] + size_t(y) * kTile, kTile * sizeof(MagickCore::IndexPacket));
            }
            if (y % kSpoolRows == kSpoolRows - 1 || y == height - 1) {
                if (auto e = keepRows(rows.data(), size_t(y % kSpoolRows + 1) * rowBytes))
                    return e;
            }
        }
        return std::nullopt;
    }
    const size_t stride = size_t(edge_) * size_t(channels_);
    // One band's samples per worker, whichever slice it encodes.
    thread_local std::vector<uint8_t> samples;
    if (AllocationFailsAt(AllocationSite::SliceRows))
        throw std::bad_alloc();
    samples.resize(size_t(height) * stride);
    bool grey = grey_;
    for (size_t i = 0; i < band.tiles.size(); ++i) {
        const TileView view(band.tiles[i].get(), ex);
        const MagickCore::PixelPacket* p = view.pixels(ex);
        if (!p)
            return ex.error("pixel cache failed");
        for (int y = 0; y < height; ++y) {
            const MagickCore::PixelPacket* in = p + size_t(y) * kTile;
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
    if (!colours_->add(rows, size_t(count) * size_t(edge_), 3))
        return keepRows(rows, size_t(count) * stride);
    // True colour for certain: write what is kept and stream the rest.
    pngPart_ = PartFilePath(path_);
    pngFile_ = ::open(QFile::encodeName(pngPart_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (pngFile_ < 0) {
        pngPart_.clear();
        return SystemFailure("open", path_);
    }
    const int fd = pngFile_;
    png_ = PngRows::Start(like_.get(), size_t(edge_), size_t(edge_), 3, quality_, [fd](const char* data, size_t size) {
        return WriteAll(fd, data, size) == 0;
    });
    if (!png_)
        return SystemFailure("write", path_);
    if (spool_ >= 0) {
        std::vector<uint8_t> band(size_t(kTile) * stride);
        for (size_t at = 0; at < spooled_; at += band.size()) {
            const size_t n = std::min(band.size(), spooled_ - at);
            if (!readKept(at, band.data(), n) || !png_->write(band.data(), n / stride))
                return SystemFailure("write", path_);
        }
        ::close(std::exchange(spool_, -1));
        spooled_ = 0;
    }
    if (!png_->write(rows, size_t(count)))
        return SystemFailure("write", path_);
    return std::nullopt;
}

std::optional<ImageError> SliceWriter::finishFile()
{
    if (jpeg_)
        return jpeg_->finish();
    if (tiff_)
        return tiff_->finish(grey_, quality_);
    if (png_) {
        const bool ended = png_->end();
        png_.reset();
        const bool closed = ::close(std::exchange(pngFile_, -1)) == 0;
        if (!ended || !closed)
            return SystemFailure("write", path_);
        if (!RenameOver(pngPart_, path_))
            return SystemFailure("write", path_);
        pngPart_.clear();
        return std::nullopt;
    }
    if (colours_)
        return pngFallback();
    return wholeFile();
}

std::optional<ImageError> SliceWriter::writeWhole(MagickCore::Image* image)
{
    EncodeWatch watch{image, &cancelled_};
    MagickCore::SetImageProgressMonitor(image, &GoOn, &watch);
    std::optional<ImageError> error = WriteImageFile(image, path_, quality_, format_);
    MagickCore::SetImageProgressMonitor(image, nullptr, nullptr);
    // Whatever an encode cut short wrote goes.
    if (cancelled_) {
        ::unlink(QFile::encodeName(path_).constData());
        return ImageError{QStringLiteral("the run was stopped"), 0};
    }
    return error;
}

// The slice's packets back from the spool, into one image for ImageMagick.
std::optional<ImageError> SliceWriter::wholeFile()
{
    try {
        ImagePtr image = BlankLike(like_.get(), size_t(edge_), size_t(edge_), inside_);
        const size_t pixelBytes = size_t(edge_) * sizeof(MagickCore::PixelPacket);
        const size_t rowBytes = pixelBytes + (indexes_ ? size_t(edge_) * sizeof(MagickCore::IndexPacket) : 0);
        std::vector<uint8_t> rows(rowBytes * kSpoolRows);
        for (int y = 0; y < edge_; y += kSpoolRows) {
            const int n = std::min(kSpoolRows, edge_ - y);
            if (spool_ < 0 || !readKept(size_t(y) * rowBytes, rows.data(), size_t(n) * rowBytes))
                return SystemFailure("read", path_);
            for (int r = 0; r < n; ++r) {
                const uint8_t* row = rows.data() + size_t(r) * rowBytes;
                PutRow(image.get(), 0, y + r, size_t(edge_), row, indexes_ ? row + pixelBytes : nullptr);
            }
        }
        ::close(std::exchange(spool_, -1));
        spooled_ = 0;
        return writeWhole(image.get());
    } catch (const ImageError& e) {
        return e;
    }
}

// Few colours: ImageMagick chooses a palette or grey itself.
std::optional<ImageError> SliceWriter::pngFallback()
{
    try {
        ImagePtr image = BlankLike(like_.get(), size_t(edge_), size_t(edge_), false);
        const size_t stride = size_t(edge_) * 3;
        std::vector<uint8_t> band(size_t(kTile) * stride);
        for (int y = 0; y < edge_; y += kTile) {
            const int n = std::min(kTile, edge_ - y);
            if (spool_ < 0 || !readKept(size_t(y) * stride, band.data(), size_t(n) * stride))
                return SystemFailure("read", path_);
            if (!MagickCore::ImportImagePixels(image.get(), 0, y, size_t(edge_), size_t(n), "RGB",
                                               MagickCore::CharPixel, band.data()))
                return ImageError{QStringLiteral("unable to write image `%1'").arg(path_), MagickCore::CoderError};
        }
        ::close(std::exchange(spool_, -1));
        spooled_ = 0;
        return writeWhole(image.get());
    } catch (const ImageError& e) {
        return e;
    }
}

} // namespace zr
