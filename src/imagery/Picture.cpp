/*
 * Loads images into fixed-size opaque pictures with ImageMagick, places an image inside its box,
 * and saves and exports such pictures. LoadPictureGdiPlus reads the whole first frame.
 * LoadPreviewPicture first tries ReadReduced's streamed reduction and falls back to a full or
 * size-hinted read. Both end in drawPicture, which resizes the frame to PictureDrawRect's
 * rectangle and composites it onto a filled canvas, while PictureBoxToFile picks its encoder
 * through EncoderForExtension.
 */
#include "Picture.h"

#include "imagery/ReducedRead.h"
#include "platform/FileSystem.h"
#include "platform/Magick.h"
#include "platform/Prompt.h"
#include "shell/PathHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace zr {

namespace {

int32_t roundHalfEven(double value)
{
    // std::nearbyint follows the current rounding mode, which by default sends halves to the even
    // neighbour: 24.5 gives 24 and 25.5 gives 26.
    return int32_t(std::nearbyint(value));
}

// Draws source, scaled bicubic, into a new width x height picture of backColor.
std::optional<Picture> drawPicture(Prompt& prompt, Magick::Image& source, int32_t width, int32_t height,
                                   uint32_t backColor, bool retainRatio);

// A read takes the name literally; a write would expand a "%d" in it.
std::string nameToRead(const QString& path)
{
    return QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
}

std::string nameToWrite(const QString& path)
{
    return QFile::encodeName(MagickEscapeName(QFileInfo(path).absoluteFilePath())).toStdString();
}

Magick::ColorRGB colourOf(uint32_t bgr)
{
    // The colour is laid out as 0x00BBGGRR, so the low byte is red: 0x0000FF gives pure red and
    // 0xFFFFFF gives white.
    return Magick::ColorRGB((bgr & 0xffu) / 255.0, ((bgr >> 8) & 0xffu) / 255.0,
                            ((bgr >> 16) & 0xffu) / 255.0);
}

// The reason of the first corrupt-image warning in a read's chain: the
// decoder met damaged data and filled in what it could not read. The text
// loses ImageMagick's client name and source position.
std::optional<QString> corruptReason(const Magick::Exception& e)
{
    // Walks the exception and each nested one, returning at the first corrupt-image warning; other
    // kinds in the chain are skipped.
    for (const Magick::Exception* n = &e; n; n = n->nested()) {
        if (!dynamic_cast<const Magick::WarningCorruptImage*>(n))
            continue;
        QString text = QString::fromLocal8Bit(n->what());
        const QString client = QString::fromLocal8Bit(MagickCore::GetClientName()) + QStringLiteral(": ");
        if (text.startsWith(client))
            text.remove(0, client.size());
        const qsizetype at = text.lastIndexOf(QStringLiteral(" @ "));
        if (at > 0)
            text.truncate(at);
        // The file's name follows in quotes; the caller names the file itself.
        const qsizetype quoted = text.lastIndexOf(QStringLiteral(" `"));
        if (quoted > 0 && text.endsWith(QLatin1Char('\'')))
            text.truncate(quoted);
        text = text.trimmed();
        return text.isEmpty() ? QStringLiteral("damaged image data") : text;
    }
    return std::nullopt;
}

} // namespace

DrawRect PictureDrawRect(int32_t imageWidth, int32_t imageHeight, int32_t boxWidth,
                         int32_t boxHeight, bool retainRatio)
{
    // Without the ratio, or without a usable image size, the image fills the whole box.
    if (!retainRatio || imageWidth < 1 || imageHeight < 1)
        return {0, 0, boxWidth, boxHeight};
    const double ratio = double(imageWidth) / imageHeight;
    double drawnWidth = 0;
    double drawnHeight = 0;
    // Example: a 400 x 200 image in a 100 x 100 box has ratio 2; the box's ratio of 1 is smaller,
    // so the width fills the box, giving 100 x 50 drawn at x 0, y 25.
    if (double(boxWidth) / boxHeight < ratio) {
        drawnWidth = boxWidth;
        drawnHeight = boxWidth / ratio;
    } else {
        drawnWidth = boxHeight * ratio;
        drawnHeight = boxHeight;
    }
    DrawRect rect;
    rect.width = std::max(1, roundHalfEven(drawnWidth));
    rect.height = std::max(1, roundHalfEven(drawnHeight));
    rect.x = roundHalfEven((boxWidth - rect.width) / 2.0);
    rect.y = roundHalfEven((boxHeight - rect.height) / 2.0);
    return rect;
}

std::optional<Picture> LoadPictureGdiPlus(Prompt& prompt, const QString& file, int32_t& width,
                                          int32_t& height, uint32_t backColor, bool retainRatio,
                                          QString* damage)
{
    if (damage)
        damage->clear();
    Magick::Image source;
    // Warnings are only heard when someone asks about damage.
    source.quiet(damage == nullptr);
    try {
        source.read(nameToRead(file) + "[0]");
    } catch (const Magick::Warning& e) {
        if (const auto reason = corruptReason(e)) {
            *damage = *reason;
            return std::nullopt;
        }
    } catch (const Magick::Exception&) {
        // An error leaves an empty image, which the size test below turns into the cannot-preview
        // message.
        source = Magick::Image();
    }
    // From here on, warnings no longer throw, so only the read itself can report damage.
    source.quiet(true);
    if (source.columns() == 0 || source.rows() == 0) {
        prompt.message(kCannotPreviewMessage);
        return std::nullopt;
    }
    // A -1 in either side replaces both sides with the frame's own size, which the caller sees
    // through the references.
    if (width == -1 || height == -1) {
        width = int32_t(source.columns());
        height = int32_t(source.rows());
    }
    if (width < 1 || height < 1)
        return std::nullopt;

    return drawPicture(prompt, source, width, height, backColor, retainRatio);
}

namespace {

std::optional<Picture> drawPicture(Prompt& prompt, Magick::Image& source, int32_t width, int32_t height,
                                   uint32_t backColor, bool retainRatio)
{
    try {
        const DrawRect rect = PictureDrawRect(int32_t(source.columns()), int32_t(source.rows()),
                                              width, height, retainRatio);
        source.colorSpace(Magick::sRGBColorspace);
        // Resizing only when the drawn size differs leaves an image drawn at its own size
        // untouched. Catrom is the bicubic filter, and aspect(true) forces the exact rectangle
        // size instead of fitting within it.
        if (size_t(rect.width) != source.columns() || size_t(rect.height) != source.rows()) {
            source.filterType(Magick::CatromFilter);
            Magick::Geometry size(size_t(rect.width), size_t(rect.height));
            size.aspect(true);
            source.resize(size);
        }
        // The canvas has the whole box size and the back colour, which shows around a fitted image
        // and under any transparent source pixels.
        Picture canvas(Magick::Geometry(size_t(width), size_t(height)), colourOf(backColor));
        canvas.quiet(true);
        canvas.composite(source, rect.x, rect.y, Magick::OverCompositeOp);
        canvas.matte(false);
        canvas.depth(8);
        return canvas;
    } catch (const Magick::Exception&) {
        prompt.message(kCannotPreviewMessage);
        return std::nullopt;
    }
}

// The first frame of the file, whole, asking a JPEG decoder for a reduced
// scale no smaller than sizeHint; an empty image when it cannot be read.
Magick::Image readWithSizeHint(const QString& file, const Magick::Geometry& sizeHint)
{
    Magick::Image source;
    source.quiet(true);
    try {
        source.size(sizeHint);
        source.read(nameToRead(file) + "[0]");
    } catch (const Magick::Exception&) {
        source = Magick::Image();
    }
    return source;
}

} // namespace

std::optional<Picture> LoadPreviewPicture(Prompt& prompt, const QString& file, int32_t& width,
                                          int32_t& height)
{
    const ImageSignature kind = SignatureOf(file);
    if (kind == ImageSignature::Jpeg2000) {
        prompt.message(kCannotPreviewMessage);
        return std::nullopt;
    }
    // An own-size request (-1) can only come from the full image, and a file whose signature
    // ReadReduced does not know gets nothing from it, so both take the whole read.
    if (width == -1 || height == -1 || (kind == ImageSignature::Other && width >= 1 && height >= 1))
        return LoadPictureGdiPlus(prompt, file, width, height, kPreviewBackColor, false);
    // Any other side below 1 is refused silently, without the message.
    if (width < 1 || height < 1)
        return std::nullopt;

    ReducedImage reduced = ReadReduced(file, width, height);
    if (reduced.status == ReducedStatus::Damaged) {
        prompt.message(kCannotPreviewMessage);
        return std::nullopt;
    }
    // A PNG, TIFF or GIF that the reducer declines, such as an interlaced one, gets the ordinary
    // full read; a declined JPEG goes on to the size-hinted read below.
    if (reduced.status == ReducedStatus::NotTaken && kind != ImageSignature::Jpeg)
        return LoadPictureGdiPlus(prompt, file, width, height, kPreviewBackColor, false);
    Magick::Image source;
    if (reduced.status == ReducedStatus::Done) {
        try {
            // The reduced pixels are imported as 8-bit RGBA; their alpha survives until
            // drawPicture composites them onto the white canvas.
            source.read(size_t(reduced.pixels.width), size_t(reduced.pixels.height), "RGBA",
                        Magick::CharPixel, reduced.pixels.rgba.data());
        } catch (const Magick::Exception&) {
            source = Magick::Image();
        }
        // The reduced buffer is released before drawing so it is not held alongside the canvas.
        reduced.pixels.rgba = {};
    } else {
        // A JPEG that libjpeg gives only as CMYK still gets its decoder's
        // reduced scale from ImageMagick.
        source = readWithSizeHint(file, Magick::Geometry(size_t(width) * 4, size_t(height) * 4));
    }
    if (source.columns() == 0 || source.rows() == 0) {
        prompt.message(kCannotPreviewMessage);
        return std::nullopt;
    }
    return drawPicture(prompt, source, width, height, kPreviewBackColor, false);
}

std::optional<QString> EncoderForExtension(const QString& extension)
{
    struct Family {
        const char* format;
        std::initializer_list<const char*> extensions;
    };
    // Each row maps extensions to an ImageMagick encoder name, so "bmp" gives "BMP3" and "jfif"
    // gives "JPEG".
    static const Family families[] = {
        {"BMP3", {"bmp", "dib", "rle"}},
        {"JPEG", {"jpg", "jpeg", "jpe", "jfif"}},
        {"GIF", {"gif"}},
        {"TIFF", {"tif", "tiff"}},
        {"PNG", {"png"}},
    };
    const QString ext = extension.toLower();
    for (const Family& family : families) {
        for (const char* candidate : family.extensions) {
            if (ext == QLatin1String(candidate))
                return QString::fromLatin1(family.format);
        }
    }
    return std::nullopt;
}

bool PictureBoxToFile(const Picture& picture, const QString& fileName, int quality)
{
    const QString ext = FileExtension(fileName);
    const auto format = EncoderForExtension(ext);
    if (!format || !picture.isValid())
        return false;

    // The user's file is only replaced once the new one is complete.
    const QString scratch = PartPathBeside(fileName);
    try {
        Magick::Image out(picture);
        out.quiet(true);
        // Only extensions starting with J get a quality, clamped to 1..100, so 0 becomes 1 and 150
        // becomes 100.
        if (ext.startsWith(QLatin1Char('J'), Qt::CaseInsensitive))
            out.quality(size_t(std::clamp(quality, 1, 100)));
        // The encoder is named in front of the file name, so the scratch file's own extension does
        // not choose the format.
        out.write(format->toStdString() + ":" + nameToWrite(scratch));
    } catch (const Magick::Exception&) {
        QFile::remove(scratch);
        return false;
    }
    if (std::rename(QFile::encodeName(scratch).constData(),
                    QFile::encodeName(fileName).constData())
        != 0) {
        // A failed rename removes the scratch file, so no partial file is left beside the target.
        QFile::remove(scratch);
        return false;
    }
    return true;
}

QByteArray PictureRgba(const Picture& picture)
{
    const size_t w = picture.columns();
    const size_t h = picture.rows();
    // The buffer is zero-filled first; an empty picture gives an empty array, since w * h * 4 is
    // then 0.
    QByteArray pixels(qsizetype(w * h * 4), '\0');
    if (w == 0 || h == 0)
        return pixels;
    Magick::Image copy(picture);
    copy.write(0, 0, w, h, "RGBA", Magick::CharPixel, pixels.data());
    return pixels;
}

} // namespace zr
