#pragma once
// The picture-box copy of the GDI tiler's window, on QImage.
#include "imagery/Picture.h"
#include "tiling/gdi/GdiTileGrid.h"

#include <QImage>

namespace zr {

// Colour of a picture box where nothing has been drawn.
inline constexpr QRgb kBlankPixel = 0xffffffff;

// The picture of a pieceSize x pieceSize box after copying rect out of
// source: the box starts with destination's picture (blank when clearFirst
// or where that picture does not reach), then the source rectangle is
// stretched or shrunk onto the destination rectangle. Source rows are counted
// from the bottom edge; what the rectangle takes from outside the source is
// blank. RunError 9 when the source holds no picture, 5 for a piece size
// below 1.
QImage GdiPieceCopy(const QImage& source, const QImage& destination, const GdiCopyRect& rect,
                    int32_t pieceSize, bool clearFirst);

// A picture as a box holds it, and back, for saving through the picture helpers.
QImage ImageOfPicture(const Picture& picture);
Picture PictureOfImage(const QImage& image);

} // namespace zr
