// libtiff writes the slice's strips; a grey slice goes to ImageMagick at the
// end.
#include "TiffRows.h"

#include "platform/FileSystem.h"
#include "platform/MemoryReserve.h"
#include "tiling/base/PartFiles.h"
#include "tiling/pyramid/TileFiles.h"

#include <Magick++.h>
#include <QFile>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <tiffio.h>
#include <unistd.h>

namespace zr {

namespace {

// The encoder's strips: a megabyte of rows, a multiple of 16, once the
// image is taller than that; libtiff's own choice otherwise.
uint32_t RowsPerStrip(TIFF* tiff, uint32_t width, uint32_t height)
{
    // Each pixel takes three 8-bit samples. At a width of 1000, a row is 3000 bytes, so a megabyte
    // holds 349 rows, rounded down to 336. Past roughly 350000 pixels the rounding gives 0, and
    // the max lifts that to one row per strip.
    const uint64_t rowBytes = uint64_t(width) * 3;
    const uint32_t big = uint32_t(std::max<uint64_t>(1, (1048576 / rowBytes) / 16 * 16));
    // Only an image taller than one such strip gets the fixed count; a shorter one keeps libtiff's
    // default size.
    if (height > big)
        return big;
    return TIFFDefaultStripSize(tiff, 0);
}

ImageError Failure(const QString& path, const QString& why)
{
    return {QStringLiteral("unable to write image `%1': %2").arg(path, why), MagickCore::CoderError};
}

// libtiff says only that a call failed; an allocation of its that failed
// leaves ENOMEM behind (errno is cleared before each call).
std::optional<ImageError> MemoryFailure(const QString& path)
{
    // Only ENOMEM counts as running out of memory, and the caller then reports a plain write
    // failure instead. errno must therefore be zeroed just before the libtiff call being judged.
    if (errno != ENOMEM)
        return std::nullopt;
    NoteAllocationFailure("writing a slice");
    return ImageError{QStringLiteral("out of memory while writing `%1'").arg(path), MagickCore::ResourceLimitError};
}

// Called by libtiff for the slice alone: its warnings and errors are not
// the process's handlers' (ImageMagick's, once it has read a TIFF), and a
// failure is reported by the call that fails.
int Quiet(TIFF*, void*, const char*, const char*, va_list)
{
    // A nonzero return tells libtiff the message was handled, so the global handlers are not
    // called for this handle.
    return 1;
}

} // namespace

// Owned by one TiffRows: the open handle, the final path, the part file beside it and the next row
// to write.
struct TiffRows::State {
    QString path, part;
    TIFF* tiff = nullptr;
    uint32_t width = 0, height = 0, row = 0;

    ~State()
    {
        if (tiff)
            TIFFClose(tiff);
        // If a part name is still set, the file never reached its place: discard came first,
        // finish failed, or the grey path wrote the slice elsewhere. In each case the part file is
        // removed.
        if (!part.isEmpty())
            ::unlink(QFile::encodeName(part).constData());
    }
};

TiffRows::TiffRows(std::unique_ptr<State> state) : s_(std::move(state)) {}
TiffRows::~TiffRows() = default;

bool TiffRows::Suits(const MagickCore::Image* like)
{
    return like->storage_class == MagickCore::DirectClass && like->depth == 8 && !like->matte
        && like->colorspace == MagickCore::sRGBColorspace
        && (like->compression == MagickCore::JPEGCompression || like->compression == MagickCore::NoCompression);
}

std::unique_ptr<TiffRows> TiffRows::Open(const QString& path, const MagickCore::Image* like, int width, int height,
                                         std::optional<ImageError>* error)
{
    auto s = std::make_unique<State>();
    s->path = path;
    s->width = uint32_t(width);
    s->height = uint32_t(height);
    s->part = PartFilePath(path);
    if (TIFFOpenOptions* options = TIFFOpenOptionsAlloc()) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
        // "w" opens the file for writing and "l" asks for little-endian byte order. The quiet
        // handlers in the options apply to this handle alone.
        s->tiff = TIFFOpenExt(QFile::encodeName(s->part).constData(), "wl", options);
        TIFFOpenOptionsFree(options);
    }
    // This is also reached when the options could not be allocated. Clearing the part name keeps
    // the destructor from unlinking a file this call did not create.
    if (!s->tiff) {
        s->part.clear();
        *error = ImageError{QStringLiteral("unable to open image `%1'").arg(path), MagickCore::FileOpenError};
        return nullptr;
    }
    TIFF* t = s->tiff;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s->width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s->height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, RowsPerStrip(t, s->width, s->height));
    TIFFSetField(t, TIFFTAG_PAGENUMBER, 0, 1);
    // Resolution is copied only in inches or centimetres; with any other units both tags are left
    // out.
    if (like->x_resolution > 0 && like->y_resolution > 0
        && (like->units == MagickCore::PixelsPerInchResolution
            || like->units == MagickCore::PixelsPerCentimeterResolution)) {
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT,
                     like->units == MagickCore::PixelsPerInchResolution ? RESUNIT_INCH : RESUNIT_CENTIMETER);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, float(like->x_resolution));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, float(like->y_resolution));
    }
    const MagickCore::ChromaticityInfo& c = like->chromaticity;
    // A white-point x of zero is taken to mean the source has no chromaticity, and neither tag is
    // written.
    if (c.white_point.x != 0) {
        float white[2] = {float(c.white_point.x), float(c.white_point.y)};
        float primaries[6] = {float(c.red_primary.x),   float(c.red_primary.y),  float(c.green_primary.x),
                              float(c.green_primary.y), float(c.blue_primary.x), float(c.blue_primary.y)};
        TIFFSetField(t, TIFFTAG_WHITEPOINT, white);
        TIFFSetField(t, TIFFTAG_PRIMARYCHROMATICITIES, primaries);
    }
    return std::unique_ptr<TiffRows>(new TiffRows(std::move(s)));
}

std::optional<ImageError> TiffRows::write(const uint8_t* rows, int count)
{
    // s_->row keeps counting across calls, so each band continues at the row after the last one
    // written. Rows lie width * 3 bytes apart in the buffer.
    for (int i = 0; i < count; ++i, ++s_->row) {
        auto* line = const_cast<uint8_t*>(rows + size_t(i) * s_->width * 3);
        errno = 0;
        if (TIFFWriteScanline(s_->tiff, line, s_->row, 0) < 0) {
            if (auto e = MemoryFailure(s_->path))
                return e;
            return Failure(s_->path, QStringLiteral("a row could not be written"));
        }
    }
    return std::nullopt;
}

std::optional<ImageError> TiffRows::finish(bool allGrey, size_t quality)
{
    errno = 0;
    // errno is zeroed right before the directory write so that MemoryFailure judges only this
    // call.
    const bool written = TIFFWriteDirectory(s_->tiff) == 1;
    const std::optional<ImageError> memory = written ? std::nullopt : MemoryFailure(s_->path);
    // The handle is closed on every path before any return. Nulling it keeps State's destructor
    // from closing it a second time.
    TIFFClose(std::exchange(s_->tiff, nullptr));
    if (memory)
        return memory;
    if (!written)
        return Failure(s_->path, QStringLiteral("the file could not be completed"));
    if (allGrey) {
        // Rare: the slice is read back (its pixels exact) and ImageMagick
        // writes it as it writes grey pixels.
        CoreExceptions ex;
        const QByteArray name = QFile::encodeName(s_->part);
        MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
        if (!info)
            return AllocationFailed();
        std::strncpy(info->filename, name.constData(), MaxTextExtent - 1);
        ImagePtr image = Adopt(MagickCore::ReadImage(info, ex.get()));
        MagickCore::DestroyImageInfo(info);
        if (!image)
            return ex.error("unable to read image");
        // The grey copy goes straight to the final path. Part stays set, so the uncompressed part
        // file is removed when State is destroyed.
        return WriteImageFile(image.get(), s_->path, quality, QStringLiteral("TIF"));
    }
    // On success the part file becomes the slice itself, and clearing its name stops the
    // destructor from unlinking it.
    if (!RenameOver(s_->part, s_->path))
        return Failure(s_->path, SystemReason(errno));
    s_->part.clear();
    return std::nullopt;
}

void TiffRows::discard()
{
    // Destroying State closes any open handle and removes the part file unless finish already put
    // it in place.
    s_.reset();
}

} // namespace zr
