#include "GridCut.h"

#include "platform/FileSystem.h"
#include "platform/MemoryReserve.h"
#include "tiling/GridWork.h"
#include "tiling/JpegRowReader.h"
#include "tiling/PngRowReader.h"
#include "tiling/RowsInFlight.h"
#include "tiling/RunFailure.h"
#include "tiling/RunProgress.h"
#include "tiling/SliceWriter.h"
#include "tiling/SourceClaims.h"
#include "tiling/TiffRowReader.h"
#include "tiling/TileFiles.h"
#include "tiling/WorkerPool.h"

#include <Magick++.h>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace zr {

namespace {

using namespace std::chrono_literals;

// Rows of finest images alive at once, per row of cells: two pairs, so one
// pair is written and reduced while the next decodes.
constexpr int kRowsInFlight = 4;

class Engine;
thread_local Engine* streaming = nullptr;

class Engine {
public:
    Engine(const GridCutRequest& request, const SplitCallbacks& callbacks, const MemoryWatch& memory)
        : request_(request), progress_(request.texts, callbacks),
          failure_(memory, [this] { giveUpAll(); }), nodes_(request.options, pool_, failure_),
          // The decoder has a thread of its own and sets the pace: it keeps a core.
          pool_(request.workers > 0 ? request.workers : std::max(1, QThread::idealThreadCount() - 1),
                [this](std::exception_ptr e) { failure_.jobFailed(e); })
    {
        for (size_t s = 0; s < request.sources.size(); ++s) {
            auto w = std::make_unique<SourceWork>();
            w->source = &request.sources[s];
            for (size_t c = 0; c < w->source->cells.size(); ++c)
                w->cells.push_back(std::make_unique<CellWork>(s, c, w->source->cells[c]));
            sources_.push_back(std::move(w));
        }
    }

    GridCutResult run()
    {
        std::thread decoder;
        try {
            if (AllocationFailsAt(AllocationSite::Thread))
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            decoder = std::thread([this] { decodeAll(); });
        } catch (const std::system_error&) {
            failure_.outOfMemory("starting a thread");
            progress_.decoderDone();
        }
        progress_.whileDecoding([this] {
            tick();
            // A failure noticed by ImageMagick's allocations alone ends the
            // run as well.
            failure_.memoryRanOut();
        });
        if (decoder.joinable())
            decoder.join();
        // The tiles are mostly gone: their memory goes back.
        malloc_trim(0);
        pool_.waitIdle([this] { tick(); }, 30ms);
        tick();
        return collect();
    }

private:
    // ---- progress, on the calling thread --------------------------------

    // The caller's callbacks may fail too (the window could not allocate):
    // the run ends, and this thread still waits for the others and tidies up.
    void tick()
    {
        try {
            progress_.show();
        } catch (const std::bad_alloc&) {
            failure_.outOfMemory(nullptr);
        } catch (const std::exception& e) {
            failure_.fail(e);
        }
    }

    // The decoder gives up the source it reads once the run is to stop; the
    // sources after it are not read at all.
    bool stopHere(SourceWork& s)
    {
        if (!progress_.stopRequested())
            return false;
        abandon(s, ImageError{QStringLiteral("the run was stopped"), 0});
        return true;
    }

    // ---- the decoder thread ----------------------------------------------

    void decodeAll()
    {
        streaming = this;
        for (auto& s : sources_) {
            failure_.memoryRanOut();
            if (failure_.failed())
                break; // nothing more is read
            try {
                decode(*s);
            } catch (const std::bad_alloc&) {
                failure_.outOfMemory("reading the image");
            } catch (const std::exception& e) {
                failure_.fail(e);
            }
            current_ = nullptr;
        }
        streaming = nullptr;
        progress_.decoderDone();
    }

    using InfoPtr = std::unique_ptr<MagickCore::ImageInfo, decltype(&MagickCore::DestroyImageInfo)>;

    // The read of a source: a single read takes the name literally; "[0]"
    // keeps it to the first frame of a file that holds reduced copies as
    // further pages.
    static InfoPtr FirstFrameInfo(const QString& path)
    {
        InfoPtr info(MagickCore::AcquireImageInfo(), &MagickCore::DestroyImageInfo);
        const QByteArray name = QFile::encodeName(path) + "[0]";
        std::strncpy(info->filename, name.constData(), MaxTextExtent - 1);
        return info;
    }

    // ImageMagick maps a large file that it reads by name, and every page
    // of it read so far stays with the process until the read ends. A JPEG
    // is read through a plain file handle instead: named as a JPEG, the read
    // takes the handle as it is (otherwise ImageMagick copies it to a file of
    // its own first). Other files are read by name; file is null then.
    static InfoPtr StreamInfo(const QString& path, FILE** file)
    {
        const QByteArray name = QFile::encodeName(path);
        *file = std::fopen(name.constData(), "rb");
        unsigned char head[3] = {};
        const bool jpeg = *file && std::fread(head, 1, 3, *file) == 3 && head[0] == 0xFF && head[1] == 0xD8
            && head[2] == 0xFF && std::fseek(*file, 0, SEEK_SET) == 0;
        if (!jpeg) {
            if (*file)
                std::fclose(std::exchange(*file, nullptr));
            return FirstFrameInfo(path);
        }
        InfoPtr info(MagickCore::AcquireImageInfo(), &MagickCore::DestroyImageInfo);
        const QByteArray named = "JPEG:" + name + "[0]";
        std::strncpy(info->filename, named.constData(), MaxTextExtent - 1);
        MagickCore::SetImageInfoFile(info.get(), *file);
        return info;
    }

    void decode(SourceWork& s)
    {
        current_ = &s;
        if (stopHere(s)) {
            current_ = nullptr;
            return;
        }
        progress_.ready(s.source->text);
        if (const std::optional<ImageError> e = ClaimBeyondFile(s.source->path)) {
            abandon(s, *e);
            current_ = nullptr;
            return;
        }
        bool whole = request_.wholeImageRead;
        // libjpeg holds a progressive file's coefficients within ImageMagick's memory budget.
        const auto openJpeg = [](FILE* f) {
            return JpegRowReader::Open(f, size_t(MagickCore::GetMagickResourceLimit(MagickCore::MemoryResource)));
        };
        if (!whole && (streamRows(s, &PngRowReader::Open) || streamRows(s, openJpeg))) {
            current_ = nullptr;
            return;
        }
        if (!whole && streamTiff(s)) {
            current_ = nullptr;
            return;
        }
        if (!whole) {
            fallback_ = false;
            y_ = 0;
            prepared_ = false;
            CoreExceptions ex;
            reading_ = ex.get();
            FILE* file = nullptr;
            MagickCore::Image* image =
                MagickCore::ReadStream(StreamInfo(s.source->path, &file).get(), &Engine::OnRows, ex.get());
            if (file)
                std::fclose(file);
            reading_ = nullptr;
            if (image) {
                // The coders keep their warnings (damaged data) with the image.
                MagickCore::InheritException(ex.get(), &image->exception);
                MagickCore::DestroyImageList(image);
            }
            if (fallback_)
                whole = true;
            else
                endSource(s, ex, image != nullptr);
        }
        if (whole) {
            s.outcome.readWhole = true;
            readWhole(s);
        }
        current_ = nullptr;
    }

    // 16-bit red, green, blue and alpha (65535 opaque) as ImageMagick's
    // pixels; without alpha every pixel is opaque.
    static void ToPixels(const uint16_t* rgba, size_t width, bool alpha, MagickCore::PixelPacket* row)
    {
        for (size_t x = 0; x < width; ++x) {
            const uint16_t* p = &rgba[x * 4];
            row[x].red = MagickCore::Quantum(p[0]);
            row[x].green = MagickCore::Quantum(p[1]);
            row[x].blue = MagickCore::Quantum(p[2]);
            row[x].opacity = MagickCore::Quantum(alpha ? 65535 - p[3] : 0);
        }
    }

    // ImageMagick's PNG coder holds a lock the writers need while it reads,
    // and its JPEG read reserves room for every pixel of the image: PNGs and
    // JPEGs whose rows it would take as they are go through libpng and
    // libjpeg instead, described by ImageMagick's ping. False when the file
    // is no such PNG or JPEG.
    template <class Open>
    bool streamRows(SourceWork& s, Open open)
    {
        using Reader = typename decltype(open(nullptr))::element_type;
        static_assert(sizeof(MagickCore::Quantum) == 2, "16-bit samples are taken as they are");
        const QByteArray name = QFile::encodeName(s.source->path);
        FILE* file = std::fopen(name.constData(), "rb");
        if (!file)
            return false;
        std::unique_ptr<Reader> reader = open(file);
        ImagePtr pinged;
        if (reader) {
            CoreExceptions ex;
            pinged = Adopt(MagickCore::PingImage(FirstFrameInfo(s.source->path).get(), ex.get()));
        }
        if (!pinged || pinged->columns != reader->width() || pinged->rows != reader->height()
            || pinged->storage_class != MagickCore::DirectClass || bool(pinged->matte) != reader->alpha()) {
            reader.reset();
            std::fclose(file);
            return false;
        }
        // The images made like it hold pixels.
        pinged->ping = MagickCore::MagickFalse;
        y_ = 0;
        prepared_ = false;
        const size_t w = reader->width();
        std::vector<uint16_t> rgba(w * 4);
        std::vector<MagickCore::PixelPacket> row(w);
        CoreExceptions ex;
        for (uint32_t y = 0; y < reader->height() && !s.abandoned; ++y) {
            if (!reader->next(rgba.data())) {
                // As ImageMagick reports an image that ends early, without
                // naming where in this program it was noticed.
                MagickCore::ThrowException(ex.get(), MagickCore::CorruptImageWarning,
                                           reader->error().toLocal8Bit().constData(),
                                           ("`" + name + "'").constData());
                break;
            }
            ToPixels(rgba.data(), w, reader->alpha(), row.data());
            rows(pinged.get(), row.data(), nullptr, w);
        }
        reader.reset();
        std::fclose(file);
        endSource(s, ex, true);
        return true;
    }

    // TIFFs whose pixels libtiff gives as ImageMagick would read them go
    // through libtiff a strip or a row of tiles at a time, described by
    // ImageMagick's ping. False when the file is no such TIFF. A file cut
    // short is refused at its first missing strip or tile.
    bool streamTiff(SourceWork& s)
    {
        const QByteArray name = QFile::encodeName(s.source->path);
        std::unique_ptr<TiffRowReader> tiff = TiffRowReader::Open(name);
        if (!tiff)
            return false;
        ImagePtr pinged;
        {
            CoreExceptions ex;
            pinged = Adopt(MagickCore::PingImage(FirstFrameInfo(s.source->path).get(), ex.get()));
        }
        const std::vector<uint16_t>& map = tiff->colormap();
        if (!pinged || pinged->columns != tiff->width() || pinged->rows != tiff->height()
            || (!tiff->stacked() && bool(pinged->matte) != tiff->alpha())
            || (pinged->storage_class == MagickCore::PseudoClass) != !map.empty()
            || (!map.empty() && (pinged->colors != map.size() / 3 || !pinged->colormap)))
            return false;
        // A band stack ImageMagick takes for grey: it is the colours (and the
        // alpha) the reader finds, as GIS tools show it.
        if (tiff->stacked()) {
            pinged->matte = tiff->alpha() ? MagickCore::MagickTrue : MagickCore::MagickFalse;
            pinged->colorspace = tiff->grey() ? MagickCore::GRAYColorspace : MagickCore::sRGBColorspace;
        }
        // The map as ImageMagick's read fills it.
        for (size_t i = 0; i < map.size() / 3; ++i) {
            pinged->colormap[i].red = MagickCore::Quantum(map[i * 3]);
            pinged->colormap[i].green = MagickCore::Quantum(map[i * 3 + 1]);
            pinged->colormap[i].blue = MagickCore::Quantum(map[i * 3 + 2]);
            pinged->colormap[i].opacity = 0;
        }
        pinged->ping = MagickCore::MagickFalse;
        y_ = 0;
        prepared_ = false;
        const size_t w = tiff->width();
        std::vector<uint16_t> rgba(w * 4);
        std::vector<MagickCore::IndexPacket> indexes(map.empty() ? 0 : w);
        std::vector<MagickCore::PixelPacket> row(w);
        for (uint32_t y = 0; y < tiff->height() && !s.abandoned; ++y) {
            if (!tiff->next(rgba.data(), indexes.empty() ? nullptr : indexes.data())) {
                abandon(s, ImageError{QStringLiteral("unable to read image `%1': %2")
                                          .arg(s.source->path, tiff->error()),
                                      MagickCore::CorruptImageError});
                break;
            }
            ToPixels(rgba.data(), w, true, row.data());
            rows(pinged.get(), row.data(), indexes.empty() ? nullptr : indexes.data(), w);
        }
        endSource(s, CoreExceptions(), true);
        return true;
    }

    // Formats whose coder hands over tiles or interlaced rows are read whole.
    void readWhole(SourceWork& s)
    {
        y_ = 0;
        prepared_ = false;
        CoreExceptions ex;
        ImagePtr image = Adopt(MagickCore::ReadImage(FirstFrameInfo(s.source->path).get(), ex.get()));
        if (image)
            MagickCore::InheritException(ex.get(), &image->exception);
        const bool cut = ex.severity() < MagickCore::ErrorException
            && (request_.cutDamaged || ex.severity() != MagickCore::CorruptImageWarning);
        if (image && cut) {
            for (size_t y = 0; y < image->rows && !s.abandoned; ++y) {
                CoreExceptions rowEx;
                const MagickCore::PixelPacket* p = MagickCore::GetVirtualPixels(image.get(), 0, long(y), image->columns, 1, rowEx.get());
                if (!p) {
                    abandon(s, rowEx.error("pixel cache failed"));
                    break;
                }
                rows(image.get(), p, MagickCore::GetVirtualIndexQueue(image.get()), image->columns);
            }
        }
        endSource(s, ex, image != nullptr);
    }

    // Called from inside ImageMagick's coder: nothing is thrown through it.
    static size_t OnRows(const MagickCore::Image* image, const void* pixels, const size_t columns)
    {
        Engine* e = streaming;
        if (!e || !pixels)
            return columns; // the coder announcing its pixel layout
        try {
            return e->takeRows(image, pixels, columns);
        } catch (const std::bad_alloc&) {
            e->failure_.outOfMemory("reading the image");
        } catch (const std::exception& x) {
            e->failure_.fail(x);
        }
        return 0;
    }

    size_t takeRows(const MagickCore::Image* image, const void* pixels, const size_t columns)
    {
        const auto* p = static_cast<const MagickCore::PixelPacket*>(pixels);
        // Rows in order only: a region narrower than the image is a tile, and
        // interlaced rows (JPEG aside, which decodes to rows) come out of order.
        const bool rowWise = columns == image->columns
            && (image->interlace <= MagickCore::NoInterlace || std::strcmp(image->magick, "JPEG") == 0);
        // ImageMagick's PNG coder holds its one lock while it streams, and
        // the workers may need that lock to write: a PNG is read whole first.
        const bool locksCoder = std::strcmp(image->magick, "PNG") == 0;
        if ((!rowWise || locksCoder) && !prepared_) {
            fallback_ = true;
            return 0;
        }
        if (!rowWise) {
            abandon(*current_, ImageError{QStringLiteral("the image did not arrive row by row"), MagickCore::CoderError});
            return 0;
        }
        if (current_->abandoned || damageEndsRead(image))
            return 0;
        rows(image, p, MagickCore::GetVirtualIndexQueue(image), columns);
        return columns;
    }

    // The coders warn of damaged data as they meet it (libjpeg at the first
    // row past the end of the data) and then make up the rest: the read
    // stops there unless damaged sources are cut as read.
    bool damageEndsRead(const MagickCore::Image* image)
    {
        if (request_.cutDamaged)
            return false;
        return image->exception.severity == MagickCore::CorruptImageWarning
            || (reading_ && reading_->severity == MagickCore::CorruptImageWarning);
    }

    void prepare(SourceWork& s, const MagickCore::Image* image)
    {
        prepared_ = true;
        width_ = long(image->columns);
        height_ = long(image->rows);
        s.outcome.width = int(width_);
        s.outcome.height = int(height_);
        CoreExceptions ex;
        prototype_ = Adopt(MagickCore::CloneImage(image, 1, 1, MagickCore::MagickTrue, ex.get()));
        if (!prototype_) {
            abandon(s, ex.error("clone failed"));
            return;
        }
        s.filter = ReductionFilter(prototype_.get(), request_.options.transparent);
        s.blur = prototype_->blur;
        const int side = s.source->requiredSide;
        if (side > 0 && (width_ != side || height_ != side)) {
            s.outcome.refusedSize = true;
            abandon(s, ImageError{QStringLiteral("the image is not %1 x %1 pixels").arg(side), 0});
            return;
        }
        const GridSource& g = *s.source;
        if (g.measuredWidth > 0 && (width_ != g.measuredWidth || height_ != g.measuredHeight)) {
            s.outcome.refusedSize = true;
            abandon(s, ImageError{QStringLiteral("the image is %1 x %2 pixels, not %3 x %4 as measured")
                                      .arg(width_).arg(height_).arg(g.measuredWidth).arg(g.measuredHeight),
                                  0});
            return;
        }
        // The finest images alive at once: kRowsInFlight rows of every cell a
        // source row crosses, at its busiest.
        int busiest = 0;
        for (auto& a : s.cells) {
            int across = 0;
            for (auto& b : s.cells) {
                if (b->cell->y <= a->cell->y && a->cell->y < b->cell->y + b->cell->edge)
                    across += b->perRow;
            }
            busiest = std::max(busiest, across);
        }
        // A grid of many cells (a large image's slices) holds a row fewer:
        // its tiles are what the memory holds.
        s.budget = (busiest > 2 * 16 ? kRowsInFlight - 1 : kRowsInFlight) * busiest;
        for (auto& c : s.cells) {
            const GridCell& g = *c->cell;
            c->inside = g.x >= 0 && g.y >= 0 && g.x + g.edge <= width_ && g.y + g.edge <= height_;
        }
    }

    void rows(const MagickCore::Image* image, const MagickCore::PixelPacket* p, const MagickCore::IndexPacket* idx,
              size_t columns)
    {
        SourceWork& s = *current_;
        if (!prepared_)
            prepare(s, image);
        if (s.abandoned || y_ >= height_ || stopHere(s)) {
            ++y_;
            return;
        }
        const long y = y_++;
        // What the rows above freed (their tiles, scattered over the
        // workers' heaps) goes back once per row of tiles.
        if (y % kTile == 0 && y > 0)
            malloc_trim(0);
        if (failure_.memoryRanOut())
            return;
        try {
            for (auto& c : s.cells) {
                if (c->top < 0 && c->cell->slicePath.isEmpty())
                    continue;
                const GridCell& g = *c->cell;
                if (y < g.y || y >= g.y + g.edge)
                    continue;
                const int ly = int(y - g.y);
                const int tr = ly / kTile;
                if (c->rowIndex != tr)
                    startRow(s, *c, tr);
                for (int col = 0; col < c->perRow; ++col) {
                    const long sx = g.x + long(col) * kTile;
                    const long a = std::max(sx, 0L), b = std::min(sx + kTile, long(columns));
                    if (a < b)
                        c->fillers[size_t(col)].put(a - sx, ly % kTile, size_t(b - a), p + a, idx ? idx + a : nullptr);
                }
                if (ly % kTile == kTile - 1)
                    sendRow(s, *c);
            }
        } catch (const ImageError& e) {
            abandon(s, e);
        } catch (const std::bad_alloc&) {
            failure_.outOfMemory("reading the image");
        }
    }

    // A new row of finest images for a cell, once the rows in flight allow it.
    void startRow(SourceWork& s, CellWork& c, int tr)
    {
        if (!c.rowSent)
            sendRow(s, c);
        // A source given up (a worker's failure among the reasons) waits no more.
        if (!inFlight_.take(c.perRow, s.budget, s.abandoned))
            throw ImageError{QStringLiteral("the image was given up"), 0};
        c.row.clear();
        c.fillers.clear();
        int made = 0; // each gives its place back when it goes
        try {
            // The rows in flight bring the cut's memory: they stop while
            // there is still room to stop in.
            if (!MemoryLeft())
                throw std::bad_alloc();
            for (int col = 0; col < c.perRow; ++col) {
                if (AllocationFailsAt(AllocationSite::Tile))
                    throw std::bad_alloc();
                ImagePtr image = BlankLike(prototype_.get(), kTile, kTile, c.inside);
                c.fillers.emplace_back(image.get());
                ++made;
                c.row.push_back(ImagePtr(image.get(), [this, image](MagickCore::Image*) mutable {
                    image.reset();
                    inFlight_.giveBack(1);
                }));
            }
        } catch (...) {
            // The places of the images never made.
            inFlight_.giveBack(c.perRow - made);
            throw;
        }
        c.rowIndex = tr;
        c.rowSent = false;
        if (tr == 0) {
            progress_.ready(c.cell->text);
            // Made as its rows begin: only the slices the source is passing
            // hold a file open.
            const GridCell& g = *c.cell;
            if (!g.slicePath.isEmpty())
                c.slice = std::make_shared<SliceWriter>(c.sliceFile.staged, g.sliceFormat, prototype_.get(), g.edge, c.inside,
                                                        [this](std::function<void()> job) { pool_.post(std::move(job)); });
        }
        for (const PartText& part : c.cell->partTexts) {
            if (part.y / kTile == tr)
                progress_.ready(part.text);
        }
    }

    void sendRow(SourceWork& s, CellWork& c)
    {
        if (c.rowSent)
            return;
        c.rowSent = true;
        for (RowFiller& f : c.fillers)
            f.finish();
        c.fillers.clear();
        // The slice is made of the same pixels, read on a worker.
        if (c.slice) {
            c.slice->putTiles(c.row);
            // Its file is finished while the rows below still decode.
            if (c.rowIndex == c.perRow - 1) {
                c.slice->close(!s.abandoned);
                c.sliceClosed = true;
            }
        }
        for (int col = 0; col < c.perRow; ++col) {
            ImagePtr image = std::move(c.row[size_t(col)]);
            nodes_.postFinest(s, c, col, c.rowIndex, image);
        }
        c.row.clear();
    }

    void endSource(SourceWork& s, const CoreExceptions& ex, bool read)
    {
        const int severity = ex.severity();
        if (!s.abandoned && (!read || severity >= MagickCore::ErrorException || !prepared_)) {
            ImageError e = ex.error("unable to read image");
            if (!prepared_ && e.severity == 0)
                e.severity = MagickCore::CorruptImageError;
            abandon(s, e);
        }
        if (!s.abandoned && severity == MagickCore::CorruptImageWarning) {
            s.outcome.damaged = true;
            s.outcome.error = ex.error("damaged image data");
        }
        if (!s.abandoned && y_ < height_ && !s.outcome.damaged) {
            // Rows the coder never gave: damaged data all the same.
            s.outcome.damaged = true;
            s.outcome.error = ImageError{QStringLiteral("the image ends after %1 of its %2 rows").arg(y_).arg(height_),
                                         MagickCore::CorruptImageWarning};
        }
        // Nothing is kept of a damaged source unless it is cut as read.
        if (!s.abandoned && s.outcome.damaged && !request_.cutDamaged)
            abandon(s, *s.outcome.error);
        if (!s.abandoned && y_ < height_) {
            // Black where the data ends.
            const std::vector<MagickCore::PixelPacket> black(size_t(width_), MagickCore::PixelPacket{0, 0, 0, 0});
            const std::vector<MagickCore::IndexPacket> first(size_t(width_), 0);
            while (y_ < height_ && !s.abandoned)
                rows(prototype_.get(), black.data(), first.data(), size_t(width_));
        }
        if (!s.abandoned) {
            try {
                // What of a window lies below the image stays black.
                for (auto& c : s.cells) {
                    if (c->top < 0 && c->cell->slicePath.isEmpty())
                        continue;
                    sendRow(s, *c);
                    for (int tr = c->rowIndex + 1; tr < c->perRow; ++tr) {
                        startRow(s, *c, tr);
                        sendRow(s, *c);
                    }
                }
            } catch (const ImageError& e) {
                abandon(s, e);
            }
        }
        for (auto& c : s.cells) {
            c->fillers.clear();
            c->row.clear();
            c->rowSent = true;
            // The rest of the slice is encoded on a worker; its rows are all in.
            if (c->slice && !c->sliceClosed)
                c->slice->close(!s.abandoned);
        }
        prototype_.reset();
    }

    void abandon(SourceWork& s, const ImageError& e)
    {
        if (s.abandoned.exchange(true))
            return;
        s.outcome.error = e;
        skipTexts(s);
    }

    void skipTexts(SourceWork& s)
    {
        for (auto& c : s.cells) {
            progress_.skip(c->cell->text);
            for (const PartText& part : c->cell->partTexts)
                progress_.skip(part.text);
        }
    }

    // The run failed: every source is given up and keeps none of its files.
    // Whatever waits for the others is woken to see it. Any thread.
    void giveUpAll()
    {
        for (auto& s : sources_) {
            // The outcome itself is the decoder's until the end.
            s->abandoned = true;
            skipTexts(*s);
        }
        inFlight_.wake();
        progress_.wake();
    }

    // ---- the result --------------------------------------------------------

    GridCutResult collect()
    {
        failure_.memoryRanOut();
        if (failure_.failed()) {
            // The run's failure is every source's, whatever else it met.
            const ImageError reason = failure_.reason();
            for (auto& s : sources_) {
                s->outcome.error = reason;
                s->outcome.refusedSize = false;
            }
        }
        GridCutResult r;
        for (auto& s : sources_) {
            const size_t si = size_t(&s - &sources_.front());
            // A source that could not be read, or whose data ends early,
            // publishes nothing: what an earlier run wrote stays.
            const bool publish = !s->abandoned && !s->outcome.damaged;
            for (auto& c : s->cells) {
                for (size_t p = 0; p < c->written.size(); ++p) {
                    if (!c->written[p])
                        continue;
                    if (!publish)
                        c->files[p].discard();
                    else if (auto e = c->files[p].publish()) {
                        c->written[p] = false;
                        c->failures[p] = e;
                    }
                }
                std::optional<ImageError> sliceError = c->slice ? c->slice->result() : std::nullopt;
                if (c->slice && !sliceError) {
                    if (!publish)
                        c->sliceFile.discard();
                    else
                        sliceError = c->sliceFile.publish();
                }
                if (s->abandoned)
                    continue;
                for (size_t p = 0; p < c->failures.size(); ++p) {
                    std::optional<ImageError> e = c->failures[p];
                    if (!e && !c->written[p])
                        e = ImageError{QStringLiteral("an image it is made from could not be made"), 0};
                    if (e)
                        r.failures.push_back({si, c->index, int(p), c->files[p].named(*e)});
                }
                if (sliceError)
                    r.failures.push_back({si, c->index, -1, c->sliceFile.named(*sliceError)});
            }
            r.sources.push_back(s->outcome);
        }
        return r;
    }

    const GridCutRequest& request_;
    RunProgress progress_;
    RunFailure failure_;
    std::vector<std::unique_ptr<SourceWork>> sources_;

    RowsInFlight inFlight_;

    // The source being decoded (decoder thread).
    SourceWork* current_ = nullptr;
    MagickCore::ExceptionInfo* reading_ = nullptr; // of the stream read under way
    ImagePtr prototype_;
    bool prepared_ = false;
    bool fallback_ = false;
    long width_ = 0, height_ = 0, y_ = 0;

    PyramidNodes nodes_; // keeps pool_ by reference; posts only once the run begins
    WorkerPool pool_; // last: its threads stop before the rest goes
};

} // namespace

std::vector<PartText> PartsOf4096(int firstText)
{
    std::vector<PartText> parts;
    for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b)
            parts.push_back({(a % 2) * 2048 + (b % 2) * 1024, (a / 2) * 2048 + (b / 2) * 1024, 1024, firstText + a * 4 + b});
    }
    return parts;
}

OneMagickThreadEach::OneMagickThreadEach() : old_(MagickCore::GetMagickResourceLimit(MagickCore::ThreadResource))
{
    MagickCore::SetMagickResourceLimit(MagickCore::ThreadResource, 1);
}

OneMagickThreadEach::~OneMagickThreadEach()
{
    MagickCore::SetMagickResourceLimit(MagickCore::ThreadResource, old_);
}

GridCutResult CutGrid(const GridCutRequest& request, const SplitCallbacks& callbacks)
{
    TuneAllocator();
    // Made before the threads, so that a failure to start them has room.
    MemoryWatch memory("starting the cut");
    try {
        Engine engine(request, callbacks, memory);
        return engine.run();
    } catch (const std::system_error&) {
        NoteAllocationFailure("starting a thread");
    } catch (const std::bad_alloc&) {
        NoteAllocationFailure("starting the cut");
    }
    // Not begun: nothing was written.
    const char* activity = memory.activity();
    const ImageError reason{QStringLiteral("out of memory while %1")
                                .arg(QLatin1String(activity ? activity : "starting the cut")),
                            MagickCore::ResourceLimitError};
    GridCutResult result;
    for (size_t s = 0; s < request.sources.size(); ++s) {
        result.sources.emplace_back();
        result.sources.back().error = reason;
    }
    return result;
}

} // namespace zr
