// The least bytes a PNG, a Huffman-coded JPEG or uncompressed pixels take, from
// their headers.
#include "SourceClaims.h"

#include "imagery/ImageHeaders.h"
#include "platform/MemoryReserve.h"

#include <Magick++.h>
#include <QFile>
#include <QStringList>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <variant>

#include <jpeglib.h>

namespace zr {

namespace {

struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void OnJpegError(j_common_ptr c)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}

bool ReadJpegHeader(jpeg_decompress_struct& d, JpegErrors& e, FILE* file)
{
    if (setjmp(e.jump))
        return false;
    jpeg_stdio_src(&d, file);
    jpeg_read_header(&d, TRUE);
    return true;
}

struct Claim {
    double width = 0, height = 0;
    double least = 0; // bytes the file must hold at least
};

// One bit for every 8 x 8 block of the fullest component: each block's DC
// code, in a sequential scan or the first progressive one. Arithmetic coding
// has no such bound.
std::optional<Claim> JpegClaim(const QString& path)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return std::nullopt;
    jpeg_decompress_struct d;
    JpegErrors e;
    d.err = jpeg_std_error(&e.pub);
    e.pub.error_exit = OnJpegError;
    e.pub.emit_message = OnJpegMessage;
    jpeg_create_decompress(&d);
    std::optional<Claim> claim;
    if (ReadJpegHeader(d, e, file) && !d.arith_code) {
        const double w = d.image_width, h = d.image_height;
        claim = Claim{w, h, std::ceil(w / 8) * std::ceil(h / 8) / 8};
    }
    jpeg_destroy_decompress(&d);
    std::fclose(file);
    return claim;
}

// The raw rows (a filter byte and the packed samples each) deflated at its
// largest ratio, 258 bytes for two bits.
std::optional<Claim> PngClaim(const QByteArray& head)
{
    if (head.size() < 33 || head.mid(12, 4) != "IHDR")
        return std::nullopt;
    const auto be32 = [&](int at) {
        return double(uint32_t(uint8_t(head[at])) << 24 | uint32_t(uint8_t(head[at + 1])) << 16
                      | uint32_t(uint8_t(head[at + 2])) << 8 | uint32_t(uint8_t(head[at + 3])));
    };
    const double w = be32(16), h = be32(20);
    const int depth = uint8_t(head[24]);
    int channels = 0;
    switch (uint8_t(head[25])) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return std::nullopt;
    }
    return Claim{w, h, h * (1 + std::ceil(w * channels * depth / 8)) / 1032};
}

// Formats whose uncompressed pixels are all in the file itself.
bool HoldsItsPixels(const char* magick)
{
    static const QStringList formats = {"TIFF", "TIFF64", "PTIF", "BMP", "BMP2", "BMP3", "PNM", "PBM",
                                        "PGM",  "PPM",    "PAM",  "TGA", "SGI"};
    return formats.contains(QString::fromLatin1(magick));
}

// One bit for every pixel where ImageMagick's ping finds them uncompressed.
// A file ImageMagick cannot ping is refused: none of the cut's readers
// reads what its ping cannot. Throws std::bad_alloc.
std::variant<std::optional<Claim>, ImageError> UncompressedClaim(const QString& path)
{
    CoreExceptions ex;
    const QByteArray name = QFile::encodeName(path) + "[0]";
    MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
    if (!info)
        throw std::bad_alloc(); // only memory can be missing for one
    std::strncpy(info->filename, name.constData(), MaxTextExtent - 1);
    ImagePtr image = Adopt(MagickCore::PingImage(info, ex.get()));
    MagickCore::DestroyImageInfo(info);
    if (!image) {
        ImageError e = ex.error("unable to ping image");
        if (e.severity == 0)
            e.severity = MagickCore::CorruptImageError;
        return e;
    }
    if (image->compression != MagickCore::NoCompression || !HoldsItsPixels(image->magick))
        return std::nullopt;
    const double w = double(image->columns), h = double(image->rows);
    return Claim{w, h, w * h / 8};
}

} // namespace

std::optional<ImageError> ClaimBeyondFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt; // the read says why
    const double length = double(f.size());
    std::optional<Claim> claim;
    const FileSource source(f);
    switch (HeaderKindOf(source)) {
    case HeaderKind::Png:
        if (!PngHeaderChunksFit(source))
            return ImageError{QStringLiteral("a chunk of the PNG runs past the end of the file"),
                              MagickCore::CorruptImageError};
        claim = PngClaim(source.read(0, 33).value_or(QByteArray()));
        break;
    case HeaderKind::Jpeg:
        f.close();
        claim = JpegClaim(path);
        break;
    default: {
        f.close();
        std::variant<std::optional<Claim>, ImageError> uncompressed;
        try {
            uncompressed = UncompressedClaim(path);
        } catch (const std::bad_alloc&) {
            NoteAllocationFailure("reading the image");
            return ImageError{QStringLiteral("out of memory while reading the image"), MagickCore::ResourceLimitError};
        }
        if (const ImageError* e = std::get_if<ImageError>(&uncompressed))
            return *e;
        claim = std::get<std::optional<Claim>>(uncompressed);
        break;
    }
    }
    if (!claim || length >= claim->least)
        return std::nullopt;
    return ImageError{QStringLiteral("the file holds %1 bytes, too few for the %2 x %3 pixels its header claims")
                          .arg(qint64(length))
                          .arg(qint64(claim->width))
                          .arg(qint64(claim->height)),
                      MagickCore::CorruptImageError};
}

} // namespace zr
