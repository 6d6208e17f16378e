// Blank boxes, the source's window and its stretch onto the destination.
#include "GdiPieceCopy.h"

#include "shell/RunError.h"

#include <QPainter>
#include <new>

namespace zr {

namespace {
// These are the RunError codes GdiPieceCopy throws: 5 for a piece size below 1 and 9 for an empty
// source.
constexpr int kErrInvalidCall = 5;
constexpr int kErrSubscript = 9;
constexpr QImage::Format kBoxFormat = QImage::Format_RGB32;

// A null QImage, from a failed allocation or a zero size, is thrown as bad_alloc. Callers
// therefore pass only positive sizes.
QImage blankImage(int width, int height)
{
    QImage image(width, height, kBoxFormat);
    if (image.isNull())
        throw std::bad_alloc();
    image.fill(kBlankPixel);
    return image;
}

// The source rectangle, top-down, with blank where it leaves the source.
QImage sourceWindow(const QImage& source, const GdiCopyRect& rect)
{
    QImage window = blankImage(rect.srcWidth, rect.srcHeight);
    // The source's left edge stays as given, while the bottom-counted srcY becomes a top row index
    // through FlipRows.
    const int64_t top = FlipRows(source.height(), rect.srcY, rect.srcHeight);
    const int64_t left = rect.srcX;
    // The window is clipped to the source. For example, with left = -10, a width of 100 and a
    // source 50 wide, x0 = 0 and x1 = 50, drawn at x = 10; columns 0 to 9 of the window stay
    // blank.
    const int64_t x0 = std::max<int64_t>(left, 0);
    const int64_t y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(left + rect.srcWidth, source.width());
    const int64_t y1 = std::min<int64_t>(top + rect.srcHeight, source.height());
    if (x0 < x1 && y0 < y1) {
        QPainter painter(&window);
        // Source mode replaces pixels instead of blending them with the blank fill.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(int(x0 - left), int(y0 - top)), source,
                          QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0)));
    }
    return window;
}

} // namespace

QImage GdiPieceCopy(const QImage& source, const QImage& destination, const GdiCopyRect& rect,
                    int32_t pieceSize, bool clearFirst)
{
    if (source.isNull())
        throw RunError(kErrSubscript, QStringLiteral("Subscript out of range"));
    if (pieceSize < 1)
        throw RunError(kErrInvalidCall, QStringLiteral("Invalid procedure call or argument"));

    // The result is always pieceSize square; a larger destination is cropped at its top-left
    // corner, and a smaller one leaves the rest blank.
    QImage piece = blankImage(pieceSize, pieceSize);
    QPainter painter(&piece);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (!clearFirst && !destination.isNull())
        painter.drawImage(QPoint(0, 0), destination);
    // A zero or negative size on either side skips the copy, so the box keeps only the destination
    // or blank.
    if (rect.srcWidth > 0 && rect.srcHeight > 0 && rect.destWidth > 0 && rect.destHeight > 0) {
        QImage window = sourceWindow(source, rect);
        // The window is scaled only when its size differs from the destination rectangle; anything
        // past the piece's edge is clipped when drawn.
        if (window.size() != QSize(rect.destWidth, rect.destHeight))
            window = window.scaled(rect.destWidth, rect.destHeight, Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
        painter.drawImage(QPoint(rect.destX, rect.destY), window);
    }
    painter.end();
    return piece;
}

QImage ImageOfPicture(const Picture& picture)
{
    const int width = int(picture.columns());
    const int height = int(picture.rows());
    // An empty picture gives a null QImage.
    if (width < 1 || height < 1)
        return QImage();
    // RGBA8888 rows have no padding, so ImageMagick can write straight into them.
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        throw std::bad_alloc();
    Magick::Image copy(picture);
    copy.write(0, 0, size_t(width), size_t(height), "RGBA", Magick::CharPixel, image.bits());
    // Boxes hold RGB32, so the RGBA buffer is converted to that format.
    return image.convertToFormat(kBoxFormat);
}

Picture PictureOfImage(const QImage& image)
{
    if (image.isNull())
        return Picture();
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    Picture picture(size_t(rgba.width()), size_t(rgba.height()), "RGBA", Magick::CharPixel,
                    rgba.constBits());
    // The alpha channel is dropped and the depth is fixed at 8 before the picture is saved.
    picture.matte(false);
    picture.depth(8);
    return picture;
}

} // namespace zr
