#pragma once
// The GDI tiler's arithmetic: its grid of pieces over an image, the copy
// rectangles of its parameter boxes and each tile's world file. The copying
// itself is the window's (gui/GdiPieceCopy.h).
#include "imagery/WorldFile.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

namespace zr {

// Square pieces of one size laid over a whole image, row by row.
struct GdiTileGrid {
    int32_t pieceSize = 0;
    int32_t cols = 0;
    int32_t rows = 0;
    int64_t count() const { return int64_t(cols) * rows; }
};

// Pieces of size pixels needed to cover length pixels.
int32_t PiecesToCover(int64_t length, int32_t size);

// The tiler's piece size for a width x height image: 4096 when both sides
// are above 4096; 1024 when neither is, with tiles only when the width is at
// least 1024 and the height above 1024; otherwise no tiles and the previous
// piece size stays.
GdiTileGrid PlanGdiTileGrid(int64_t width, int64_t height, int32_t previousPieceSize);

// One tile of the grid: its window's top-left corner in the image, top-down.
struct GdiTile {
    int64_t number = 0; // 1-based, row by row from the north-west
    int32_t column = 0;
    int32_t row = 0;
    int64_t x = 0;
    int64_t y = 0;
};
std::vector<GdiTile> GdiTiles(const GdiTileGrid& grid);

// A copy rectangle as the eight parameter boxes give it. The source y counts
// rows from the bottom edge of the source up to the rectangle's bottom edge,
// as a copy out of a bottom-up bitmap does.
struct GdiCopyRect {
    int32_t destX = 0;
    int32_t destY = 0;
    int32_t destWidth = 0;
    int32_t destHeight = 0;
    int32_t srcX = 0;
    int32_t srcY = 0;
    int32_t srcWidth = 0;
    int32_t srcHeight = 0;
};

// Converts between a top-down row and the bottom-up one of a span of
// spanHeight rows in an image of imageHeight rows (the same formula both ways).
int64_t FlipRows(int64_t imageHeight, int64_t row, int64_t spanHeight);

// A parameter box's number: the leading number of its text, taken to the
// nearest whole number (halves to even). RunError 6 when it is out of range.
int32_t BoxNumber(const QString& text);

// Boxes 3 to 10 in order, and back.
GdiCopyRect ReadGdiCopyRect(const std::array<QString, 8>& boxes);
std::array<QString, 8> GdiCopyTexts(const GdiCopyRect& rect);

// The copy that puts one tile's window of an imageHeight-row image, one to
// one, into a piece of the grid's size.
GdiCopyRect TileCopyRect(const GdiTile& tile, int32_t pieceSize, int64_t imageHeight);

// Quadrant q (1 north-west, 2 north-east, 3 south-west, 4 south-east) of a
// 512 x 512 source into a 256 x 256 piece.
GdiCopyRect QuadrantCopyRect(int q);

// North-west corner of a tile's window in map units.
struct GdiTileCorner {
    double west = 0;
    double north = 0;
};
GdiTileCorner TileCorner(const WorldFile& source, const GdiTile& tile);

// World-file extension of a tile format: the usual one ("jgw" for "JPG"),
// else the format's extension followed by "w" ("tiffw").
QString TileWorldFileExtension(const QString& tileExtension);

// The six lines of a tile's world file: the source's pixel size, no rotation,
// and the north-west corner of the tile's window. The first column keeps the
// source's west edge as written.
QStringList GdiTileWorldFile(const WorldFile& source, const GdiTile& tile);

} // namespace zr
