// The PNG settings ImageMagick derives from a quality, made with libpng, and
// the files written through hidden names (PartFiles).
#include "TileFiles.h"

#include "platform/FileSystem.h"
#include "platform/MemoryReserve.h"
#include "tiling/base/PartFiles.h"

#include <Magick++.h>
#include <QFileInfo>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace zr {

namespace {

// The zlib settings ImageMagick's PNG coder derives from a quality: its tens
// give the level, its units the filter (0, 5, 6, 7: adaptive; 8, 9: adaptive
// with run-length matching); 0 means its default, 75. Units 1 to 4 and
// qualities below 10 take other paths in the coder and are left to it.
struct PngSettings {
    int level = 0;
    int strategy = Z_DEFAULT_STRATEGY;
};

// Worked cases: 0 becomes 75, giving level 7 and the default strategy. 98 gives level 9 with
// Z_RLE. 100 has units 0 and tens of 10, capped to level 9. 83 and 5 give nullopt.
std::optional<PngSettings> PngSettingsFor(size_t quality)
{
    if (quality == 0)
        quality = 75;
    if (quality < 10 || quality > 100)
        return std::nullopt;
    const size_t units = quality % 10;
    if (units >= 1 && units <= 4)
        return std::nullopt;
    PngSettings s;
    s.level = int(std::min<size_t>(quality / 10, 9));
    if (units == 8 || units == 9)
        s.strategy = Z_RLE;
    return s;
}

// Called by libpng: nothing is thrown through it.
void ToBytes(png_structp png, png_bytep data, size_t size)
{
    // The io pointer is the Output held in State, registered through png_set_write_fn in Start.
    auto* out = static_cast<PngRows::Output*>(png_get_io_ptr(png));
    bool written = false;
    // A bad_alloc counts as a failed write; letting it escape would unwind through libpng's C
    // frames.
    try {
        written = (*out)(reinterpret_cast<const char*>(data), size);
    } catch (const std::bad_alloc&) {
        NoteAllocationFailure("writing a tile");
    }
    if (!written)
        png_error(png, "the file could not be written");
}

png_voidp Allocate(png_structp, png_alloc_size_t size)
{
    void* p = std::malloc(size);
    // The null goes back to libpng, which treats it as a failed allocation; the failure is noted
    // here first.
    if (!p)
        NoteAllocationFailure("writing a PNG");
    return p;
}

void Release(png_structp, png_voidp block)
{
    std::free(block);
}

void NoFlush(png_structp) {}

// Background colours are scaled from the Quantum range to the 8 bits of the bKGD chunk.
unsigned char ToChar(MagickCore::Quantum q)
{
    return MagickCore::ScaleQuantumToChar(q);
}

bool PlainForPng(const MagickCore::Image* image)
{
    // Only 8-bit sRGB direct-class images qualify. A colour map, another colour space or another
    // depth leaves the image to ImageMagick.
    if (image->storage_class != MagickCore::DirectClass || image->colorspace != MagickCore::sRGBColorspace
        || image->depth != 8)
        return false;
    // Profiles go into text chunks of their own.
    MagickCore::ResetImageProfileIterator(const_cast<MagickCore::Image*>(image));
    // Resetting the iterator makes the first profile, if any, come back here; a single profile is
    // enough to disqualify the image.
    return MagickCore::GetNextImageProfile(const_cast<MagickCore::Image*>(image)) == nullptr;
}

QString UpperExtension(const QString& path)
{
    return QFileInfo(path).suffix().toUpper();
}

// libtiff seeks over the bytes that put its directories and tag data on even
// offsets, and past the end of ImageMagick's memory blob such a seek leaves
// them as the heap held them. The other coders write straight on.
bool SeeksPastEnd(const char* format, MagickCore::ExceptionInfo* ex)
{
    const MagickCore::MagickInfo* coder = MagickCore::GetMagickInfo(format, ex);
    // The coder's module decides, not the format name, so every format the TIFF module handles
    // takes the file path.
    return coder && coder->magick_module && std::strcmp(coder->magick_module, "TIFF") == 0;
}

// ImageToBlob for such a coder: the file is one in memory, whose holes read
// as zeros, so every byte of the result is one the coder meant.
void* EncodeToFile(MagickCore::ImageInfo* info, MagickCore::Image* image, size_t* length, CoreExceptions& ex)
{
    // A memfd is a file held in memory with no name on disk, so unwritten gaps read back as zeros.
    // MFD_CLOEXEC keeps it from child processes.
    const int fd = memfd_create("encoded", MFD_CLOEXEC);
    // Closing the FILE also closes fd; the descriptor is closed by hand only when fdopen fails.
    std::unique_ptr<FILE, decltype(&std::fclose)> file(fd < 0 ? nullptr : fdopen(fd, "w+b"), &std::fclose);
    if (!file) {
        const QByteArray reason = SystemReason(errno).toLocal8Bit();
        if (fd >= 0)
            ::close(fd);
        MagickCore::ThrowMagickException(ex.get(), GetMagickModule(), MagickCore::FileOpenError,
                                         "UnableToCreateTemporaryFile", "`%s'", reason.constData());
        return nullptr;
    }
    // With info->file set, WriteImage writes into this stream rather than opening the file name.
    // Turning adjoin off keeps it to a single frame.
    info->file = file.get();
    info->adjoin = MagickCore::MagickFalse;
    MagickCore::CopyMagickString(image->filename, info->filename, MaxTextExtent);
    const bool written = MagickCore::WriteImage(info, image) != MagickCore::MagickFalse;
    // Coder errors are carried on the image and copied into ex, where the caller checks their
    // severity.
    MagickCore::InheritException(ex.get(), &image->exception);
    // The stream's end gives the encoded length. A failed write or seek, or an empty result,
    // yields no blob.
    const long size = written && std::fseek(file.get(), 0, SEEK_END) == 0 ? std::ftell(file.get()) : -1;
    if (size <= 0)
        return nullptr;
    void* blob = MagickCore::AcquireMagickMemory(size_t(size));
    if (!blob) {
        MagickCore::ThrowMagickException(ex.get(), GetMagickModule(), MagickCore::ResourceLimitError,
                                         "MemoryAllocationFailed", "`%s'", info->filename);
        return nullptr;
    }
    std::rewind(file.get());
    if (std::fread(blob, 1, size_t(size), file.get()) != size_t(size))
        return MagickCore::RelinquishMagickMemory(blob);
    *length = size_t(size);
    return blob;
}

} // namespace

std::optional<ImageError> EncodeWithMagick(MagickCore::Image* image, const QString& format, size_t quality,
                                           QByteArray& bytes, JpegTables tables)
{
    CoreExceptions ex;
    std::unique_ptr<MagickCore::ImageInfo, decltype(&MagickCore::DestroyImageInfo)> info(
        MagickCore::AcquireImageInfo(), &MagickCore::DestroyImageInfo);
    if (!info)
        return AllocationFailed();
    info->quality = quality;
    // With this option off, the JPEG coder keeps the standard Huffman tables instead of computing
    // optimised ones.
    if (tables == JpegTables::Standard)
        MagickCore::SetImageOption(info.get(), "jpeg:optimize-coding", "false");
    // "FORMAT:" names the coder without a file name for it to read anything into.
    const QByteArray coder = (format + QLatin1Char(':')).toLatin1();
    std::strncpy(info->filename, coder.constData(), MaxTextExtent - 1);
    size_t length = 0;
    void* blob = SeeksPastEnd(format.toLatin1().constData(), ex.get())
        ? EncodeToFile(info.get(), image, &length, ex)
        : MagickCore::ImageToBlob(info.get(), image, &length, ex.get());
    info.reset();
    // A blob is thrown away when the exceptions reached error severity, even if bytes came back. A
    // missing or empty result with no exception recorded still becomes a CoderError below.
    if (!blob || length == 0 || ex.severity() >= MagickCore::ErrorException) {
        if (blob)
            MagickCore::RelinquishMagickMemory(blob);
        ImageError e = ex.error("the image could not be encoded");
        if (e.severity == 0)
            e.severity = MagickCore::CoderError;
        return e;
    }
    bytes = QByteArray(static_cast<const char*>(blob), qsizetype(length));
    MagickCore::RelinquishMagickMemory(blob);
    return std::nullopt;
}

bool ColourCount::add(const unsigned char* px, size_t pixels, int channels)
{
    // Scanning stops at the 257th distinct colour, because only "more than 256" matters. Pixels
    // whose alpha is not 255 are skipped.
    for (size_t i = 0; i < pixels && distinct_ <= 256; ++i, px += channels) {
        if (channels == 4 && px[3] != 255)
            continue;
        // Packing RGB into 24 bits means a colour can never equal the 0xffffffff marker of an
        // empty slot.
        const uint32_t c = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
        // The product's top ten bits pick the first slot. Probing then steps on, wrapping at the
        // table's end, until it meets this colour or an empty slot.
        size_t h = (c * 2654435761u) >> 22;
        while (table_[h] != 0xffffffffu && table_[h] != c)
            h = (h + 1) % table_.size();
        if (table_[h] == c)
            continue;
        table_[h] = c;
        ++distinct_;
    }
    // The count persists across calls, so an image can be added in pieces.
    return distinct_ > 256;
}

struct PngRows::State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Output out;

    // png_destroy_write_struct accepts null pointers, which covers a Start that failed after only
    // some structures were made.
    ~State() { png_destroy_write_struct(&png, &info); }
};

PngRows::PngRows() : s_(std::make_unique<State>()) {}
PngRows::~PngRows() = default;

bool PngDirectPossible(const MagickCore::Image* image, size_t quality)
{
    return PngSettingsFor(quality) && PlainForPng(image);
}

namespace {

bool WriteHeader(png_structp png, png_infop info, const MagickCore::Image* like, png_uint_32 w, png_uint_32 h,
                 int channels, const PngSettings& s)
{
    // Each helper sets its own jump point, because one set in a frame that has already returned
    // cannot be jumped to. Everything below may end up back here with false.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, w, h, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_compression_level(png, s.level);
    // Memory level 9 gives zlib its largest internal state.
    png_set_compression_mem_level(png, 9);
    if (s.strategy != Z_DEFAULT_STRATEGY)
        png_set_compression_strategy(png, s.strategy);
    if (like->gamma > 0)
        png_set_gAMA(png, info, like->gamma);
    const MagickCore::ChromaticityInfo& c = like->chromaticity;
    if (c.white_point.x != 0)
        png_set_cHRM(png, info, c.white_point.x, c.white_point.y, c.red_primary.x, c.red_primary.y,
                     c.green_primary.x, c.green_primary.y, c.blue_primary.x, c.blue_primary.y);
    // The background chunk is always written, from the source's background colour scaled to 8
    // bits.
    png_color_16 background{};
    background.red = ToChar(like->background_color.red);
    background.green = ToChar(like->background_color.green);
    background.blue = ToChar(like->background_color.blue);
    png_set_bKGD(png, info, &background);
    if (like->x_resolution > 0 && like->y_resolution > 0) {
        int unit = PNG_RESOLUTION_UNKNOWN;
        double x = like->x_resolution, y = like->y_resolution;
        // For example, 72 pixels per inch becomes (7200 + 0.5) / 2.54 ≈ 2834.8, stored truncated
        // as 2834 per metre. Other units keep the raw values with an unknown unit.
        if (like->units == MagickCore::PixelsPerInchResolution) {
            unit = PNG_RESOLUTION_METER;
            x = (100.0 * x + 0.5) / 2.54;
            y = (100.0 * y + 0.5) / 2.54;
        } else if (like->units == MagickCore::PixelsPerCentimeterResolution) {
            unit = PNG_RESOLUTION_METER;
            x = 100.0 * x + 0.5;
            y = 100.0 * y + 0.5;
        }
        png_set_pHYs(png, info, png_uint_32(x), png_uint_32(y), unit);
    }
    png_write_info(png, info);
    return true;
}

bool WriteRows(png_structp png, const unsigned char* rows, size_t count, size_t stride)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Rows lie stride bytes apart and continue from wherever the previous call stopped.
    for (size_t y = 0; y < count; ++y)
        png_write_row(png, const_cast<png_bytep>(rows + y * stride));
    return true;
}

bool WriteEnd(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_end(png, info);
    return true;
}

} // namespace

std::unique_ptr<PngRows> PngRows::Start(const MagickCore::Image* like, size_t width, size_t height, int channels,
                                        size_t quality, Output out)
{
    // An unsupported quality returns null before any libpng state is made.
    const std::optional<PngSettings> settings = PngSettingsFor(quality);
    if (!settings)
        return nullptr;
    std::unique_ptr<PngRows> rows(new PngRows);
    State& s = *rows->s_;
    s.out = std::move(out);
    s.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr, Allocate, Release);
    // The info structure is made only when the write structure exists. On a null, State's
    // destructor frees whichever of the two was made.
    s.info = s.png ? png_create_info_struct(s.png) : nullptr;
    if (!s.info)
        return nullptr;
    // libpng keeps the address of s.out. It stays valid because State lives at one heap address
    // for the life of the PngRows.
    png_set_write_fn(s.png, &s.out, ToBytes, NoFlush);
    // Bytes per row, for example 256 pixels × 4 channels = 1024.
    rows->stride_ = width * size_t(channels);
    if (!WriteHeader(s.png, s.info, like, png_uint_32(width), png_uint_32(height), channels, *settings))
        return nullptr;
    return rows;
}

bool PngRows::write(const unsigned char* rows, size_t count)
{
    return WriteRows(s_->png, rows, count, stride_);
}

bool PngRows::end()
{
    return WriteEnd(s_->png, s_->info);
}

QByteArray EncodePngDirect(const MagickCore::Image* image, size_t quality)
{
    if (!PngDirectPossible(image, quality))
        return {};
    const int channels = image->matte ? 4 : 3;
    const size_t samples = image->columns * image->rows * size_t(channels);
    std::vector<unsigned short> wide(samples);
    CoreExceptions ex;
    // Samples are exported at 16 bits, with opacity (0 meaning opaque) as the fourth channel when
    // there is one.
    if (!MagickCore::ExportImagePixels(image, 0, 0, image->columns, image->rows, channels == 4 ? "RGBO" : "RGB",
                                       MagickCore::ShortPixel, wide.data(), ex.get()))
        return {};
    // The coder drops the low bits of each 16-bit sample (it does not round),
    // and stores opacity as alpha.
    std::vector<unsigned char> px(samples);
    // Dividing by 257 maps 0–65535 onto 0–255; for example, 32896 becomes 128. Opacity 0 becomes
    // alpha 255.
    for (size_t i = 0; i < samples; ++i)
        px[i] = (channels == 4 && i % 4 == 3) ? (unsigned char)(255 - wide[i] / 257) : (unsigned char)(wide[i] / 257);
    // A palette holds up to 256 colours; the coder writes true colour only beyond.
    ColourCount colours;
    // Here add returns false for 256 colours or fewer. The direct path then declines, and
    // ImageMagick writes these images itself.
    if (!colours.add(px.data(), image->columns * image->rows, channels))
        return {};
    QByteArray bytes;
    // Output appends to bytes and always reports success, so only libpng's own errors fail the
    // encode.
    auto rows = PngRows::Start(image, image->columns, image->rows, channels, quality,
                               [&bytes](const char* data, size_t size) {
                                   bytes.append(data, qsizetype(size));
                                   return true;
                               });
    // Any failure yields empty bytes, which WriteImageFile treats as a reason to fall back to
    // ImageMagick.
    if (!rows || !rows->write(px.data(), image->rows) || !rows->end())
        return {};
    return bytes;
}

std::optional<ImageError> WriteImageFile(MagickCore::Image* image, const QString& path, size_t quality,
                                         const QString& named, JpegTables tables)
{
    image->quality = quality;
    // An explicit name overrides the path's extension; either one is compared in upper case.
    const QString format = named.isEmpty() ? UpperExtension(path) : named.toUpper();
    QByteArray bytes;
    // PNG tries the direct encoder first. An empty result, whether declined or failed, sends the
    // image to ImageMagick.
    if (format == QLatin1String("PNG"))
        bytes = EncodePngDirect(image, quality);
    if (bytes.isEmpty()) {
        if (auto e = EncodeWithMagick(image, format, quality, bytes, tables))
            return e;
    }
    // The reason WriteTileFile gives is wrapped with FileOpenError severity.
    if (auto e = WriteTileFile(path, bytes.constData(), size_t(bytes.size())))
        return ImageError{*e, MagickCore::FileOpenError};
    return std::nullopt;
}

} // namespace zr
