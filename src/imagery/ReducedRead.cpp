/*
 * Reads a JPEG, PNG, TIFF or GIF a row at a time and averages it down to a small RGBA image
 * without holding the whole image. ReadReduced picks a reader by the file's leading bytes through
 * SignatureOf. Each reader decodes rows to 8-bit RGBA and feeds them, top row first, to one
 * BoxReducer, whose finish gives the reduced pixels. A reader answers Done with pixels, Damaged
 * when decoding fails, or NotTaken for a file it leaves to the caller's full read.
 */
#include "ReducedRead.h"

#include "tiling/sources/TiffRowReader.h"

#include <QFile>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace zr {

namespace {

// Averages blocks of rows and columns as the rows arrive, so only one row of
// sums is held besides the result. Colours are weighted by their alpha, so a
// transparent pixel lends no colour to its block.
class BoxReducer {
public:
    // Example: a width of 1001 with targetWidth 100 gives nx = 1001 / 200 = 5 and outWidth 200.
    // The reduced side is at least twice the target when the image is that large, and the whole
    // side (nx 1) when it is smaller.
    BoxReducer(uint32_t width, uint32_t height, int32_t targetWidth, int32_t targetHeight)
        : width_(width), height_(height)
    {
        const uint32_t nx = std::max<uint32_t>(1, width / uint32_t(std::max(1, 2 * targetWidth)));
        const uint32_t ny = std::max<uint32_t>(1, height / uint32_t(std::max(1, 2 * targetHeight)));
        outWidth_ = width / nx;
        outHeight_ = height / ny;
        // Blocks of n or n + 1 pixels, spread so that the reduced image covers
        // the whole image evenly.
        bucket_.resize(width);
        columns_.assign(outWidth_, 0);
        for (uint32_t x = 0; x < width; ++x) {
            // Column x goes to block x * outWidth / width: with 1001 columns into 200 blocks, each
            // block gets 5 or 6 columns, and columns_ counts them for the average.
            bucket_[x] = uint32_t(uint64_t(x) * outWidth_ / width);
            ++columns_[bucket_[x]];
        }
        sums_.assign(size_t(outWidth_) * 4, 0);
        out_.rgba.assign(size_t(outWidth_) * outHeight_ * 4, 0);
        out_.width = int32_t(outWidth_);
        out_.height = int32_t(outHeight_);
    }

    // The next row from the top: width pixels of R G B A.
    void add(const uint8_t* rgba)
    {
        // This is the block the row belongs to; when it moves on, the finished block is written
        // out first. Because outHeight never exceeds height, the block number rises by at most one
        // a row.
        const uint32_t target = uint32_t(uint64_t(row_) * outHeight_ / height_);
        if (target != outRow_)
            flush();
        for (uint32_t x = 0; x < width_; ++x, rgba += 4) {
            uint64_t* s = &sums_[size_t(bucket_[x]) * 4];
            // Each channel is summed multiplied by alpha, so a pixel at alpha 0 adds nothing to
            // the colour but still counts toward the block's pixel count.
            const uint32_t a = rgba[3];
            s[0] += uint32_t(rgba[0]) * a;
            s[1] += uint32_t(rgba[1]) * a;
            s[2] += uint32_t(rgba[2]) * a;
            s[3] += a;
        }
        ++rowsInBlock_;
        ++row_;
    }

    uint32_t rowsSeen() const { return row_; }

    ReducedPixels finish()
    {
        flush();
        return std::move(out_);
    }

private:
    void flush()
    {
        // There is nothing to write for an empty block, or once every output row is filled.
        if (rowsInBlock_ == 0 || outRow_ >= outHeight_)
            return;
        uint8_t* out = &out_.rgba[size_t(outRow_) * outWidth_ * 4];
        for (uint32_t b = 0; b < outWidth_; ++b, out += 4) {
            uint64_t* s = &sums_[size_t(b) * 4];
            const uint64_t count = uint64_t(columns_[b]) * rowsInBlock_;
            // A wholly transparent block comes out as transparent black.
            if (s[3] == 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
            } else {
                for (int c = 0; c < 3; ++c)
                    out[c] = uint8_t((s[c] + s[3] / 2) / s[3]);
                out[3] = uint8_t((s[3] + count / 2) / count);
            }
            std::fill(s, s + 4, 0);
        }
        ++outRow_;
        rowsInBlock_ = 0;
    }

    uint32_t width_, height_;
    uint32_t outWidth_ = 0, outHeight_ = 0;
    // Holds the output column of each input column, while columns_ holds how many input columns
    // each output column averages.
    std::vector<uint32_t> bucket_;
    std::vector<uint32_t> columns_;
    // Holds one row of four 64-bit sums per output column.
    std::vector<uint64_t> sums_;
    ReducedPixels out_;
    uint32_t row_ = 0;
    // The output row being gathered; rowsInBlock_ counts the input rows it has so far, and row_
    // counts all rows added.
    uint32_t outRow_ = 0;
    uint32_t rowsInBlock_ = 0;
};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr openFile(const QString& path)
{
    // Opened in binary read mode; a null FilePtr tells the caller the file could not be opened.
    return FilePtr(std::fopen(QFile::encodeName(path).constData(), "rb"));
}

// ---- JPEG: libjpeg's scaled decode, then blocks.

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info)
{
    // libjpeg's fatal errors jump back to readJpeg's setjmp instead of ending the process.
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// A damaged scan is decoded as far as it goes, as ImageMagick does.
void jpegQuiet(j_common_ptr, int) {}

ReducedImage readJpeg(FILE* file, int32_t targetWidth, int32_t targetHeight)
{
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = jpegErrorExit;
    error.mgr.emit_message = jpegQuiet;
    std::optional<BoxReducer> reducer;
    std::vector<uint8_t> line;
    std::vector<uint8_t> rgba;
    // Every later libjpeg failure lands here: the decompressor is destroyed and the file is
    // reported Damaged.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return {ReducedStatus::Damaged, {}};
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // CMYK and YCCK data are declined; LoadPreviewPicture then reads such a JPEG through
    // ImageMagick with a size hint.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&info);
        return {ReducedStatus::NotTaken, {}};
    }
    info.out_color_space = JCS_RGB;
    // The largest reduction that still leaves four times the target, so the
    // final resize, not the DCT scaling, shapes the picture.
    unsigned denom = 8;
    // Example: a 4000 x 3000 image with a 200 x 150 target needs at least 800 x 600. An eighth
    // gives 500 x 375, which is too small, and a quarter gives 1000 x 750, so denom stops at 4.
    while (denom > 1
           && ((info.image_width + denom - 1) / denom < 4u * uint32_t(targetWidth)
               || (info.image_height + denom - 1) / denom < 4u * uint32_t(targetHeight)))
        denom /= 2;
    info.scale_num = 1;
    info.scale_denom = denom;
    jpeg_start_decompress(&info);
    // These are the scaled sizes that jpeg_start_decompress settled on, so the reducer works on
    // the decoded rows, not on the file's own size.
    const uint32_t w = info.output_width;
    const uint32_t h = info.output_height;
    reducer.emplace(w, h, targetWidth, targetHeight);
    line.resize(size_t(w) * 3);
    rgba.resize(size_t(w) * 4);
    while (info.output_scanline < h) {
        JSAMPROW row = line.data();
        jpeg_read_scanlines(&info, &row, 1);
        for (uint32_t x = 0; x < w; ++x) {
            // Each RGB pixel is widened to RGBA with full alpha, the form BoxReducer takes.
            std::memcpy(&rgba[size_t(x) * 4], &line[size_t(x) * 3], 3);
            rgba[size_t(x) * 4 + 3] = 255;
        }
        reducer->add(rgba.data());
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return {ReducedStatus::Done, reducer->finish()};
}

// ---- PNG: libpng row by row, expanded to 8-bit RGBA.

void pngQuiet(png_structp, png_const_charp) {}

// libpng errors jump back to readPng's setjmp, where the read struct is destroyed and Damaged is
// returned; warnings go to pngQuiet and are dropped.
void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

ReducedImage readPng(FILE* file, int32_t targetWidth, int32_t targetHeight)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngQuiet);
    if (!png)
        return {ReducedStatus::Damaged, {}};
    png_infop info = png_create_info_struct(png);
    std::optional<BoxReducer> reducer;
    std::vector<uint8_t> row;
    // A failed info struct takes the same exit as a later libpng error; info is passed for
    // destruction only when it exists.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return {ReducedStatus::Damaged, {}};
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Interlaced rows arrive in passes rather than from the top, so such a PNG is declined to the
    // full read.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {ReducedStatus::NotTaken, {}};
    }
    // Together these turn every PNG kind into 8-bit RGBA: palettes and low bit depths are
    // expanded, 16-bit samples scaled down, grey copied into three channels, and an opaque alpha
    // added where the file has none.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const uint32_t w = png_get_image_width(png, info);
    const uint32_t h = png_get_image_height(png, info);
    reducer.emplace(w, h, targetWidth, targetHeight);
    row.resize(size_t(w) * 4);
    for (uint32_t y = 0; y < h; ++y) {
        png_read_row(png, row.data(), nullptr);
        reducer->add(row.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return {ReducedStatus::Done, reducer->finish()};
}

// ---- TIFF: libtiff's RGBA reading, a band of strips or a row of tiles at a
// time. It takes extra samples its own way (a band stack grey from its first
// band, an undeclared sample for alpha, a declared one past the first extra
// sample not at all): a file with extra samples goes through the cutting
// engine's own reader where that takes it, so the preview is the picture a
// cut makes.

ReducedImage readTiffRows(TiffRowReader& reader, int32_t targetWidth, int32_t targetHeight)
{
    const uint32_t w = reader.width(), h = reader.height();
    BoxReducer reducer(w, h, targetWidth, targetHeight);
    std::vector<uint16_t> row(size_t(w) * 4);
    std::vector<uint8_t> rgba(size_t(w) * 4);
    for (uint32_t y = 0; y < h; ++y) {
        // A row the engine's reader cannot give ends the read as Damaged, keeping nothing; after
        // it, 16-bit 65535 becomes 255 and 32896 becomes 128.
        if (!reader.next(row.data()))
            return {ReducedStatus::Damaged, {}};
        // Rounded as libtiff's RGBA reading rounds 16-bit samples.
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = uint8_t((uint32_t(row[i]) + 128) / 257);
        reducer.add(rgba.data());
    }
    return {ReducedStatus::Done, reducer.finish()};
}

int tiffQuiet(TIFF*, void*, const char*, const char*, va_list)
{
    // Accepts every libtiff error and warning for this file without printing it; the reader judges
    // success by return values.
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// Rows larger than this in one strip are not read here: libtiff decodes a
// strip whole, so such a file would cost as much as a whole image.
constexpr uint64_t kMaxStripBytes = 64ull << 20;

ReducedImage readTiff(const QString& path, int32_t targetWidth, int32_t targetHeight)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuiet, nullptr);
    // No single allocation may exceed twice the strip limit, so a file claiming huge strips fails
    // to allocate instead of taking the memory.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxStripBytes * 2));
    // Mode "rm" reads without memory-mapping the file. A file libtiff cannot open is declined, not
    // reported as damaged.
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(QFile::encodeName(path).constData(), "rm", options));
    TIFFOpenOptionsFree(options);
    if (!tif)
        return {ReducedStatus::NotTaken, {}};
    uint16_t extras = 0;
    uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extras, &kinds);
    // Extra samples go to the engine's reader when it opens the file; if it does not, the file
    // falls through to libtiff's RGBA reading below.
    if (extras > 0) {
        if (const std::unique_ptr<TiffRowReader> reader = TiffRowReader::Open(QFile::encodeName(path)))
            return readTiffRows(*reader, targetWidth, targetHeight);
    }
    char message[1024] = {};
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    // Only top-left oriented files that libtiff's RGBA reader supports are reduced here; the
    // others go to the full read.
    if (orientation != ORIENTATION_TOPLEFT || !TIFFRGBAImageOK(tif.get(), message))
        return {ReducedStatus::NotTaken, {}};
    uint32_t w = 0, h = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    if (w == 0 || h == 0)
        return {ReducedStatus::NotTaken, {}};
    uint32_t band = 0;
    if (TIFFIsTiled(tif.get())) {
        TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &band);
    } else {
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &band);
        band = std::min(band, h);
        if (uint64_t(TIFFStripSize64(tif.get())) > kMaxStripBytes)
            return {ReducedStatus::NotTaken, {}};
    }
    // The band must also fit the limit as 32-bit pixels, and a zero tile length or rows-per-strip
    // is declined. Example: 16-row strips 1000 pixels wide take 64000 bytes, so 65 strips make one
    // band of 1040 rows.
    if (band == 0 || uint64_t(band) * w * 4 > kMaxStripBytes)
        return {ReducedStatus::NotTaken, {}};
    // Whole strips or tile rows at a time, about 4 MiB of pixels a band.
    band *= std::max<uint32_t>(1, uint32_t((4ull << 20) / (uint64_t(band) * w * 4)));

    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tif.get(), 0, message))
        return {ReducedStatus::NotTaken, {}};
    image.req_orientation = ORIENTATION_TOPLEFT;
    BoxReducer reducer(w, h, targetWidth, targetHeight);
    // Holds one band of packed 32-bit pixels that TIFFGetR, TIFFGetG, TIFFGetB and TIFFGetA
    // unpack.
    std::vector<uint32_t> raster(size_t(w) * band);
    std::vector<uint8_t> rgba(size_t(w) * 4);
    bool ok = true;
    for (uint32_t top = 0; top < h && ok; top += band) {
        const uint32_t rows = std::min(band, h - top);
        // row_offset moves libtiff's reader to the band's top row, so each call reads only that
        // band's rows.
        image.row_offset = int(top);
        image.col_offset = 0;
        // A failed band stops the loop; none of its rows are added, and the file is reported
        // Damaged once libtiff's state is released.
        ok = TIFFRGBAImageGet(&image, raster.data(), w, rows) != 0;
        for (uint32_t y = 0; y < rows && ok; ++y) {
            const uint32_t* p = &raster[size_t(y) * w];
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* q = &rgba[size_t(x) * 4];
                q[0] = uint8_t(TIFFGetR(p[x]));
                q[1] = uint8_t(TIFFGetG(p[x]));
                q[2] = uint8_t(TIFFGetB(p[x]));
                q[3] = uint8_t(TIFFGetA(p[x]));
                // libtiff gives colours multiplied by alpha, whichever alpha
                // the file stores.
                if (image.alpha && q[3] != 0 && q[3] != 255) {
                    // Example: a stored colour of 64 at alpha 128 becomes (64 * 255 + 64) / 128 =
                    // 128, the straight colour that BoxReducer then weights by alpha.
                    for (int c = 0; c < 3; ++c)
                        q[c] = uint8_t(std::min(255u, (q[c] * 255u + q[3] / 2u) / q[3]));
                }
            }
            reducer.add(rgba.data());
        }
    }
    TIFFRGBAImageEnd(&image);
    if (!ok)
        return {ReducedStatus::Damaged, {}};
    return {ReducedStatus::Done, reducer.finish()};
}

// ---- GIF: giflib row by row, the first frame as ImageMagick reads it (the
// frame's own pixels, its transparent colour clear).

struct GifCloser {
    void operator()(GifFileType* g) const
    {
        int error = 0;
        DGifCloseFile(g, &error);
    }
};

ReducedImage readGif(const QString& path, int32_t targetWidth, int32_t targetHeight)
{
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(QFile::encodeName(path).constData(), &error));
    // A file giflib cannot open is reported Damaged, unlike TIFF's NotTaken.
    if (!gif)
        return {ReducedStatus::Damaged, {}};
    int transparent = NO_TRANSPARENT_COLOR;
    // Records are read until the first image descriptor; graphics control extensions before it set
    // the transparent index, a later one overwriting an earlier.
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            return {ReducedStatus::Damaged, {}};
        if (type == TERMINATE_RECORD_TYPE)
            return {ReducedStatus::Damaged, {}};
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* data = nullptr;
            if (DGifGetExtension(gif.get(), &code, &data) == GIF_ERROR)
                return {ReducedStatus::Damaged, {}};
            if (code == GRAPHICS_EXT_FUNC_CODE && data) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(data[0], data + 1, &control) == GIF_OK)
                    transparent = control.TransparentColor;
            }
            // The extension's remaining sub-blocks must be read out before the next record can be
            // reached.
            while (data) {
                if (DGifGetExtensionNext(gif.get(), &data) == GIF_ERROR)
                    return {ReducedStatus::Damaged, {}};
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            return {ReducedStatus::Damaged, {}};
        break;
    }
    const GifImageDesc& frame = gif->Image;
    // The frame's own colour table wins; without one the screen's global table is used, and with
    // neither the frame is declined.
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    // Interlaced rows come in four passes, not from the top.
    if (frame.Interlace || !colours || frame.Width < 1 || frame.Height < 1)
        return {ReducedStatus::NotTaken, {}};
    const uint32_t w = uint32_t(frame.Width);
    const uint32_t h = uint32_t(frame.Height);
    BoxReducer reducer(w, h, targetWidth, targetHeight);
    std::vector<GifPixelType> line(w);
    std::vector<uint8_t> rgba(size_t(w) * 4);
    for (uint32_t y = 0; y < h; ++y) {
        if (DGifGetLine(gif.get(), line.data(), int(w)) == GIF_ERROR)
            return {ReducedStatus::Damaged, {}};
        for (uint32_t x = 0; x < w; ++x) {
            const int index = line[x];
            uint8_t* p = &rgba[size_t(x) * 4];
            // An index past the table's end gives black rather than reading beyond the table.
            if (index < colours->ColorCount) {
                const GifColorType& c = colours->Colors[index];
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
            } else {
                p[0] = p[1] = p[2] = 0;
            }
            // The transparent index becomes alpha 0, so BoxReducer takes no colour from it.
            p[3] = index == transparent ? 0 : 255;
        }
        reducer.add(rgba.data());
    }
    return {ReducedStatus::Done, reducer.finish()};
}

} // namespace

ImageSignature SignatureOf(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return ImageSignature::Other;
    // At most twelve bytes are read; each test demands its full length, so a short file matches
    // only the signatures it is long enough for.
    const QByteArray head = f.read(12);
    auto starts = [&](const char* bytes, int length) {
        return head.size() >= length && std::memcmp(head.constData(), bytes, size_t(length)) == 0;
    };
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return ImageSignature::Gif;
    if (starts("\xff\xd8\xff", 3))
        return ImageSignature::Jpeg;
    if (starts("\x89PNG\r\n\x1a\n", 8))
        return ImageSignature::Png;
    if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4))
        return ImageSignature::Tiff;
    // The JP2 box signature, or a bare codestream (SOC then SIZ).
    if (starts("\0\0\0\x0cjP  \r\n\x87\n", 12) || starts("\xff\x4f\xff\x51", 4))
        return ImageSignature::Jpeg2000;
    return ImageSignature::Other;
}

ReducedImage ReadReduced(const QString& file, int32_t targetWidth, int32_t targetHeight)
{
    // A target below 1 on either side is declined before the file is opened.
    if (targetWidth < 1 || targetHeight < 1)
        return {ReducedStatus::NotTaken, {}};
    switch (SignatureOf(file)) {
    case ImageSignature::Jpeg:
        // JPEG and PNG are read through a stdio FILE, closed by FilePtr when this returns; a file
        // that will not open falls through to NotTaken.
        if (FilePtr f = openFile(file))
            return readJpeg(f.get(), targetWidth, targetHeight);
        break;
    case ImageSignature::Png:
        if (FilePtr f = openFile(file))
            return readPng(f.get(), targetWidth, targetHeight);
        break;
    case ImageSignature::Tiff:
        // The TIFF and GIF readers open the file by path themselves.
        return readTiff(file, targetWidth, targetHeight);
    case ImageSignature::Gif:
        return readGif(file, targetWidth, targetHeight);
    default:
        break;
    }
    return {ReducedStatus::NotTaken, {}};
}

} // namespace zr
