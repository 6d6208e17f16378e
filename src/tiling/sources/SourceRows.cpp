// The readers tried in turn: libpng, libjpeg and libtiff row by row, then
// ImageMagick's stream, then its whole read.
#include "SourceRows.h"

#include "tiling/base/RunFailure.h"
#include "tiling/sources/JpegRowReader.h"
#include "tiling/sources/PngRowReader.h"
#include "tiling/sources/SourceDamage.h"
#include "tiling/sources/TiffRowReader.h"

#include <QFile>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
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
    // Only memory can be missing for one.
    if (!info)
        throw std::bad_alloc();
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
    InfoPtr info = FirstFrameInfo(path);
    const QByteArray name = QFile::encodeName(path);
    *file = std::fopen(name.constData(), "rb");
    unsigned char head[3] = {};
    const bool jpeg = *file && std::fread(head, 1, 3, *file) == 3 && head[0] == 0xFF && head[1] == 0xD8
        && head[2] == 0xFF && std::fseek(*file, 0, SEEK_SET) == 0;
    if (!jpeg) {
        if (*file)
            std::fclose(std::exchange(*file, nullptr));
        return info;
    }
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

struct CloseFile {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, CloseFile>;

// What ImageMagick's ping makes of the file: the images made from its rows
// take their attributes from it.
ImagePtr Ping(const QString& path, CoreExceptions& ex)
{
    return Adopt(MagickCore::PingImage(FirstFrameInfo(path).get(), ex.get()));
}

// The ping describes the rows libpng or libjpeg gives: direct colour, and
// alpha where the reader has it.
template <class Reader>
bool Describes(MagickCore::Image* pinged, const Reader& reader)
{
    return pinged->storage_class == MagickCore::DirectClass && bool(pinged->matte) == reader.alpha();
}

// The ping is made to describe the rows libtiff gives, unless their colour
// maps differ. The samples are what the reader finds: ImageMagick's ping
// stops before the extra samples (it sees no alpha), and takes a band stack
// for grey, where GIS tools show its colours.
bool Describes(MagickCore::Image* pinged, const TiffRowReader& tiff)
{
    const std::vector<uint16_t>& map = tiff.colormap();
    if ((pinged->storage_class == MagickCore::PseudoClass) != !map.empty()
        || (!map.empty() && (pinged->colors != map.size() / 3 || !pinged->colormap)))
        return false;
    pinged->matte = tiff.alpha() ? MagickCore::MagickTrue : MagickCore::MagickFalse;
    if (map.empty())
        pinged->colorspace = tiff.grey() ? MagickCore::GRAYColorspace : MagickCore::sRGBColorspace;
    // The map as ImageMagick's read fills it.
    for (size_t i = 0; i < map.size() / 3; ++i) {
        pinged->colormap[i].red = MagickCore::Quantum(map[i * 3]);
        pinged->colormap[i].green = MagickCore::Quantum(map[i * 3 + 1]);
        pinged->colormap[i].blue = MagickCore::Quantum(map[i * 3 + 2]);
        pinged->colormap[i].opacity = 0;
    }
    return true;
}

// The next row, and of a palette TIFF each pixel's colour number.
bool NextRow(PngRowReader& png, uint16_t* rgba, MagickCore::IndexPacket*)
{
    return png.next(rgba);
}

bool NextRow(JpegRowReader& jpeg, uint16_t* rgba, MagickCore::IndexPacket*)
{
    return jpeg.next(rgba);
}

bool NextRow(TiffRowReader& tiff, uint16_t* rgba, MagickCore::IndexPacket* indexes)
{
    return tiff.next(rgba, indexes);
}

// ImageMagick's PNG coder holds a lock the writers need while it reads, and
// its JPEG read reserves room for every pixel of the image: PNGs, JPEGs and
// TIFFs whose pixels libpng, libjpeg or libtiff give as ImageMagick's read
// would go through those libraries instead, described by ImageMagick's ping.
// False, having handed on nothing, when there is no reader or the ping
// describes other pixels. A reader that stops early is judged as
// RowsStopped judges it. file is the handle the reader reads, if it has one.
template <class Reader>
bool StreamRows(const QString& path, RowSink& sink, RowLibrary library, std::unique_ptr<Reader> reader,
                FileHandle file = nullptr)
{
    static_assert(sizeof(MagickCore::Quantum) == 2, "16-bit samples are taken as they are");
    if (!reader)
        return false;
    CoreExceptions pinging;
    ImagePtr pinged = Ping(path, pinging);
    if (!pinged) {
        // ImageMagick's stream, its whole read and a reference cut's convert
        // fail where its ping does: no other reader is tried.
        sink.begin();
        sink.giveUp(pinging.error("unable to ping image"));
        sink.end(pinging, false);
        return true;
    }
    if (pinged->columns != reader->width() || pinged->rows != reader->height() || !Describes(pinged.get(), *reader))
        return false;
    // The images made like it hold pixels.
    pinged->ping = MagickCore::MagickFalse;
    sink.begin();
    const size_t w = reader->width();
    std::vector<uint16_t> rgba(w * 4);
    std::vector<MagickCore::IndexPacket> indexes(pinged->storage_class == MagickCore::PseudoClass ? w : 0);
    MagickCore::IndexPacket* const idx = indexes.empty() ? nullptr : indexes.data();
    std::vector<MagickCore::PixelPacket> row(w);
    CoreExceptions ex;
    uint32_t y = 0;
    for (; y < reader->height() && !sink.givenUp(); ++y) {
        if (!NextRow(*reader, rgba.data(), idx)) {
            if (const std::optional<ImageError> refusal = RowsStopped(library, path, reader->error(), ex))
                sink.giveUp(*refusal);
            break;
        }
        ToPixels(rgba.data(), w, reader->alpha(), row.data());
        sink.put(pinged.get(), row.data(), idx, w);
    }
    // What follows the last row is judged as ImageMagick's JPEG read judges it.
    if constexpr (requires { reader->finish(); }) {
        if (y == reader->height() && !sink.givenUp() && !reader->finish())
            RowsStopped(library, path, reader->error(), ex);
    }
    reader.reset();
    file.reset();
    sink.end(ex, true);
    return true;
}

// A PNG or JPEG is read through a handle of its own.
template <class Open>
bool StreamFile(const QString& path, RowSink& sink, RowLibrary library, Open open)
{
    FileHandle file(std::fopen(QFile::encodeName(path).constData(), "rb"));
    if (!file)
        return false;
    auto reader = open(file.get());
    return StreamRows(path, sink, library, std::move(reader), std::move(file));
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
    if (StreamFile(path_, sink, RowLibrary::Png, &PngRowReader::Open)
        || StreamFile(path_, sink, RowLibrary::Jpeg, openJpeg))
        return true;
    // Given up while a reader started: no other reader starts over.
    if (givenUp_) {
        sink.begin();
        sink.end(CoreExceptions(), true);
        return true;
    }
    if (StreamRows(path_, sink, RowLibrary::Tiff, TiffRowReader::Open(QFile::encodeName(path_))))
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

// Any other file streams through ImageMagick's coder; false when the coder
// gives no rows in order, before the first row.
bool SourceRows::streamMagick(RowSink& sink)
{
    fallback_ = false;
    CoreExceptions ex;
    FILE* file = nullptr;
    InfoPtr info = StreamInfo(path_, &file);
    sink.begin();
    reading_ = ex.get();
    sink_ = &sink;
    const Streaming here(this);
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
    if (image && CutsWholeRead(ex, cutDamaged_)) {
        for (size_t y = 0; y < image->rows && !sink.givenUp(); ++y) {
            CoreExceptions rowEx;
            const MagickCore::PixelPacket* p = MagickCore::GetVirtualPixels(image.get(), 0, long(y), image->columns, 1, rowEx.get());
            const MagickCore::IndexPacket* indexes = p ? MagickCore::GetVirtualIndexQueue(image.get()) : nullptr;
            if (!p || (!indexes && HasIndexes(image.get()))) {
                sink.giveUp(rowEx.error("pixel cache failed"));
                break;
            }
            sink.put(image.get(), p, indexes, image->columns);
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
    if (sink_->givenUp() || DamageEndsStream(image, reading_, cutDamaged_))
        return 0;
    const MagickCore::IndexPacket* indexes = MagickCore::GetVirtualIndexQueue(image);
    if (!indexes && HasIndexes(image)) {
        sink_->giveUp(ImageError{QStringLiteral("the image's colour indexes could not be read"),
                                 MagickCore::CacheError});
        return 0;
    }
    sink_->put(image, p, indexes, columns);
    return columns;
}

} // namespace zr
