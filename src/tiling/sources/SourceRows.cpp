// The readers tried in turn: libpng, libjpeg and libtiff row by row, then
// ImageMagick's stream, then its whole read.
#include "SourceRows.h"

#include "tiling/pyramid/RunFailure.h"
#include "tiling/sources/JpegRowReader.h"
#include "tiling/sources/PngRowReader.h"
#include "tiling/sources/TiffRowReader.h"

#include <QFile>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace zr {

namespace {

// ImageMagick's stream calls back without a word of ours: the read under way
// on this thread.
thread_local SourceRows* streaming = nullptr;

struct Streaming {
    explicit Streaming(SourceRows* rows) { streaming = rows; }
    ~Streaming() { streaming = nullptr; }
    Streaming(const Streaming&) = delete;
    Streaming& operator=(const Streaming&) = delete;
};

using InfoPtr = std::unique_ptr<MagickCore::ImageInfo, decltype(&MagickCore::DestroyImageInfo)>;

// The read of a source: a single read takes the name literally; "[0]"
// keeps it to the first frame of a file that holds reduced copies as
// further pages.
InfoPtr FirstFrameInfo(const QString& path)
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
InfoPtr StreamInfo(const QString& path, FILE** file)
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

// 16-bit red, green, blue and alpha (65535 opaque) as ImageMagick's
// pixels; without alpha every pixel is opaque.
void ToPixels(const uint16_t* rgba, size_t width, bool alpha, MagickCore::PixelPacket* row)
{
    for (size_t x = 0; x < width; ++x) {
        const uint16_t* p = &rgba[x * 4];
        row[x].red = MagickCore::Quantum(p[0]);
        row[x].green = MagickCore::Quantum(p[1]);
        row[x].blue = MagickCore::Quantum(p[2]);
        row[x].opacity = MagickCore::Quantum(alpha ? 65535 - p[3] : 0);
    }
}

} // namespace

SourceRows::SourceRows(const QString& path, bool cutDamaged, RunFailure& failure, const std::atomic<bool>& givenUp)
    : path_(path), cutDamaged_(cutDamaged), failure_(failure), givenUp_(givenUp)
{
}

bool SourceRows::stream(RowSink& sink)
{
    // libjpeg holds a progressive file's coefficients within ImageMagick's memory budget.
    const auto openJpeg = [this](FILE* f) {
        return JpegRowReader::Open(f, size_t(MagickCore::GetMagickResourceLimit(MagickCore::MemoryResource)),
                                   &givenUp_);
    };
    if (streamRows(sink, &PngRowReader::Open) || streamRows(sink, openJpeg))
        return true;
    // Given up while a reader started: no other reader starts over.
    if (givenUp_) {
        sink.begin();
        sink.end(CoreExceptions(), true);
        return true;
    }
    if (streamTiff(sink))
        return true;
    return streamMagick(sink);
}

// ImageMagick's coders ask their monitor as they go: the read of a source
// given up ends there.
MagickCore::MagickBooleanType SourceRows::GoOn(const char*, MagickCore::MagickOffsetType, MagickCore::MagickSizeType,
                                               void* rows)
{
    return static_cast<const SourceRows*>(rows)->givenUp_ ? MagickCore::MagickFalse : MagickCore::MagickTrue;
}

// ImageMagick's PNG coder holds a lock the writers need while it reads,
// and its JPEG read reserves room for every pixel of the image: PNGs and
// JPEGs whose rows it would take as they are go through libpng and
// libjpeg instead, described by ImageMagick's ping. False when the file
// is no such PNG or JPEG.
template <class Open>
bool SourceRows::streamRows(RowSink& sink, Open open)
{
    using Reader = typename decltype(open(nullptr))::element_type;
    static_assert(sizeof(MagickCore::Quantum) == 2, "16-bit samples are taken as they are");
    const QByteArray name = QFile::encodeName(path_);
    FILE* file = std::fopen(name.constData(), "rb");
    if (!file)
        return false;
    std::unique_ptr<Reader> reader = open(file);
    ImagePtr pinged;
    if (reader) {
        CoreExceptions ex;
        pinged = Adopt(MagickCore::PingImage(FirstFrameInfo(path_).get(), ex.get()));
    }
    if (!pinged || pinged->columns != reader->width() || pinged->rows != reader->height()
        || pinged->storage_class != MagickCore::DirectClass || bool(pinged->matte) != reader->alpha()) {
        reader.reset();
        std::fclose(file);
        return false;
    }
    // The images made like it hold pixels.
    pinged->ping = MagickCore::MagickFalse;
    sink.begin();
    const size_t w = reader->width();
    std::vector<uint16_t> rgba(w * 4);
    std::vector<MagickCore::PixelPacket> row(w);
    CoreExceptions ex;
    // As ImageMagick reports damaged data, without naming where in this
    // program it was noticed.
    const auto damaged = [&] {
        MagickCore::ThrowException(ex.get(), MagickCore::CorruptImageWarning,
                                   reader->error().toLocal8Bit().constData(), ("`" + name + "'").constData());
    };
    uint32_t y = 0;
    for (; y < reader->height() && !sink.givenUp(); ++y) {
        if (!reader->next(rgba.data())) {
            damaged();
            break;
        }
        ToPixels(rgba.data(), w, reader->alpha(), row.data());
        sink.put(pinged.get(), row.data(), nullptr, w);
    }
    // What follows the last row is judged as ImageMagick's JPEG read judges it.
    if constexpr (requires { reader->finish(); }) {
        if (y == reader->height() && !sink.givenUp() && !reader->finish())
            damaged();
    }
    reader.reset();
    std::fclose(file);
    sink.end(ex, true);
    return true;
}

// TIFFs whose pixels libtiff gives as ImageMagick would read them go
// through libtiff a strip or a row of tiles at a time, described by
// ImageMagick's ping. False when the file is no such TIFF. A file cut
// short is refused at its first missing strip or tile.
bool SourceRows::streamTiff(RowSink& sink)
{
    const QByteArray name = QFile::encodeName(path_);
    std::unique_ptr<TiffRowReader> tiff = TiffRowReader::Open(name);
    if (!tiff)
        return false;
    ImagePtr pinged;
    {
        CoreExceptions ex;
        pinged = Adopt(MagickCore::PingImage(FirstFrameInfo(path_).get(), ex.get()));
    }
    const std::vector<uint16_t>& map = tiff->colormap();
    if (!pinged || pinged->columns != tiff->width() || pinged->rows != tiff->height()
        || (pinged->storage_class == MagickCore::PseudoClass) != !map.empty()
        || (!map.empty() && (pinged->colors != map.size() / 3 || !pinged->colormap)))
        return false;
    // The samples are what the reader finds: ImageMagick's ping stops
    // before the extra samples (it sees no alpha), and takes a band stack
    // for grey, where GIS tools show its colours.
    pinged->matte = tiff->alpha() ? MagickCore::MagickTrue : MagickCore::MagickFalse;
    if (map.empty())
        pinged->colorspace = tiff->grey() ? MagickCore::GRAYColorspace : MagickCore::sRGBColorspace;
    // The map as ImageMagick's read fills it.
    for (size_t i = 0; i < map.size() / 3; ++i) {
        pinged->colormap[i].red = MagickCore::Quantum(map[i * 3]);
        pinged->colormap[i].green = MagickCore::Quantum(map[i * 3 + 1]);
        pinged->colormap[i].blue = MagickCore::Quantum(map[i * 3 + 2]);
        pinged->colormap[i].opacity = 0;
    }
    pinged->ping = MagickCore::MagickFalse;
    sink.begin();
    const size_t w = tiff->width();
    std::vector<uint16_t> rgba(w * 4);
    std::vector<MagickCore::IndexPacket> indexes(map.empty() ? 0 : w);
    std::vector<MagickCore::PixelPacket> row(w);
    for (uint32_t y = 0; y < tiff->height() && !sink.givenUp(); ++y) {
        if (!tiff->next(rgba.data(), indexes.empty() ? nullptr : indexes.data())) {
            sink.giveUp(ImageError{QStringLiteral("unable to read image `%1': %2").arg(path_, tiff->error()),
                                   MagickCore::CorruptImageError});
            break;
        }
        ToPixels(rgba.data(), w, true, row.data());
        sink.put(pinged.get(), row.data(), indexes.empty() ? nullptr : indexes.data(), w);
    }
    sink.end(CoreExceptions(), true);
    return true;
}

// Any other file streams through ImageMagick's coder; false when the coder
// gives no rows in order, before the first row.
bool SourceRows::streamMagick(RowSink& sink)
{
    fallback_ = false;
    sink.begin();
    CoreExceptions ex;
    reading_ = ex.get();
    sink_ = &sink;
    FILE* file = nullptr;
    const Streaming here(this);
    InfoPtr info = StreamInfo(path_, &file);
    MagickCore::SetImageInfoProgressMonitor(info.get(), &SourceRows::GoOn, this);
    MagickCore::Image* image = MagickCore::ReadStream(info.get(), &SourceRows::OnRows, ex.get());
    if (file)
        std::fclose(file);
    reading_ = nullptr;
    sink_ = nullptr;
    if (image) {
        // The coders keep their warnings (damaged data) with the image.
        MagickCore::InheritException(ex.get(), &image->exception);
        MagickCore::DestroyImageList(image);
    }
    if (fallback_)
        return false;
    sink.end(ex, image != nullptr);
    return true;
}

// Formats whose coder hands over tiles or interlaced rows are read whole.
void SourceRows::readWhole(RowSink& sink)
{
    sink.begin();
    CoreExceptions ex;
    InfoPtr info = FirstFrameInfo(path_);
    MagickCore::SetImageInfoProgressMonitor(info.get(), &SourceRows::GoOn, this);
    ImagePtr image = Adopt(MagickCore::ReadImage(info.get(), ex.get()));
    if (image)
        MagickCore::InheritException(ex.get(), &image->exception);
    const bool cut = ex.severity() < MagickCore::ErrorException
        && (cutDamaged_ || ex.severity() != MagickCore::CorruptImageWarning);
    if (image && cut) {
        for (size_t y = 0; y < image->rows && !sink.givenUp(); ++y) {
            CoreExceptions rowEx;
            const MagickCore::PixelPacket* p = MagickCore::GetVirtualPixels(image.get(), 0, long(y), image->columns, 1, rowEx.get());
            if (!p) {
                sink.giveUp(rowEx.error("pixel cache failed"));
                break;
            }
            sink.put(image.get(), p, MagickCore::GetVirtualIndexQueue(image.get()), image->columns);
        }
    }
    sink.end(ex, image != nullptr);
}

// Called from inside ImageMagick's coder: nothing is thrown through it.
size_t SourceRows::OnRows(const MagickCore::Image* image, const void* pixels, const size_t columns)
{
    SourceRows* r = streaming;
    if (!r || !pixels)
        return columns; // the coder announcing its pixel layout
    try {
        return r->takeRows(image, pixels, columns);
    } catch (const std::bad_alloc&) {
        r->failure_.outOfMemory("reading the image");
    } catch (const std::exception& x) {
        r->failure_.fail(x);
    }
    return 0;
}

size_t SourceRows::takeRows(const MagickCore::Image* image, const void* pixels, size_t columns)
{
    const auto* p = static_cast<const MagickCore::PixelPacket*>(pixels);
    // Rows in order only: a region narrower than the image is a tile, and
    // interlaced rows (JPEG aside, which decodes to rows) come out of order.
    const bool rowWise = columns == image->columns
        && (image->interlace <= MagickCore::NoInterlace || std::strcmp(image->magick, "JPEG") == 0);
    // ImageMagick's PNG coder holds its one lock while it streams, and
    // the workers may need that lock to write: a PNG is read whole first.
    const bool locksCoder = std::strcmp(image->magick, "PNG") == 0;
    if ((!rowWise || locksCoder) && !sink_->started()) {
        fallback_ = true;
        return 0;
    }
    if (!rowWise) {
        sink_->giveUp(ImageError{QStringLiteral("the image did not arrive row by row"), MagickCore::CoderError});
        return 0;
    }
    if (sink_->givenUp() || damageEndsRead(image))
        return 0;
    sink_->put(image, p, MagickCore::GetVirtualIndexQueue(image), columns);
    return columns;
}

// The coders warn of damaged data as they meet it (libjpeg at the first
// row past the end of the data) and then make up the rest: the read
// stops there unless damaged sources are cut as read.
bool SourceRows::damageEndsRead(const MagickCore::Image* image) const
{
    if (cutDamaged_)
        return false;
    return image->exception.severity == MagickCore::CorruptImageWarning
        || (reading_ && reading_->severity == MagickCore::CorruptImageWarning);
}

} // namespace zr
