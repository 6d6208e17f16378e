// Grids, rectangles and world-file lines of the GDI tiler, from whole numbers
// and the source's world file.
#include "GdiTileGrid.h"

#include "platform/NumberText.h"
#include "shell/RunError.h"

#include <cmath>
#include <limits>

namespace zr {

namespace {
constexpr int kErrOverflow = 6;
const QString kNoRotation = QStringLiteral("0.000000000000000");
} // namespace

int32_t PiecesToCover(int64_t length, int32_t size)
{
    if (length <= 0 || size <= 0)
        return 0;
    // Rounds up: a length of 5000 with size 4096 gives (5000 + 4095) / 4096 = 2 pieces; a
    // non-positive length or size gives 0.
    return int32_t((length + size - 1) / size);
}

GdiTileGrid PlanGdiTileGrid(int64_t width, int64_t height, int32_t previousPieceSize)
{
    GdiTileGrid grid;
    grid.pieceSize = previousPieceSize;
    bool cut = false;
    // A 5000 x 3000 image matches neither branch, so the previous piece size stays and cols and
    // rows stay 0. A 2000 x 1024 image gets size 1024 but no tiles, and a 2000 x 1500 one gets 2 x
    // 2.
    if (width > 4096 && height > 4096) {
        grid.pieceSize = 4096;
        cut = true;
    } else if (width <= 4096 && height <= 4096) {
        grid.pieceSize = 1024;
        cut = width >= 1024 && height > 1024;
    }
    if (cut) {
        grid.cols = PiecesToCover(width, grid.pieceSize);
        grid.rows = PiecesToCover(height, grid.pieceSize);
    }
    return grid;
}

std::vector<GdiTile> GdiTiles(const GdiTileGrid& grid)
{
    std::vector<GdiTile> tiles;
    // The clamp keeps a hand-built grid with a negative count from reaching reserve.
    tiles.reserve(size_t(std::max<int64_t>(grid.count(), 0)));
    int64_t number = 0;
    for (int32_t row = 0; row < grid.rows; ++row) {
        for (int32_t column = 0; column < grid.cols; ++column) {
            // The pre-increment numbers the first tile 1, and the corners are multiplied in 64
            // bits so large grids cannot overflow 32-bit columns.
            tiles.push_back({++number, column, row, int64_t(column) * grid.pieceSize,
                             int64_t(row) * grid.pieceSize});
        }
    }
    return tiles;
}

int64_t FlipRows(int64_t imageHeight, int64_t row, int64_t spanHeight)
{
    // For an image 3000 rows high, a 1024-row span starting at top-down row 1024 has 952 rows
    // below its bottom edge.
    return imageHeight - row - spanHeight;
}

int32_t BoxNumber(const QString& text)
{
    const double value = std::nearbyint(LeadingNumber(text));
    // The negated test also throws for NaN, which fails both comparisons.
    if (!(value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()))
        throw RunError(kErrOverflow, QStringLiteral("Overflow"));
    return int32_t(value);
}

GdiCopyRect ReadGdiCopyRect(const std::array<QString, 8>& boxes)
{
    return {BoxNumber(boxes[0]), BoxNumber(boxes[1]), BoxNumber(boxes[2]), BoxNumber(boxes[3]),
            BoxNumber(boxes[4]), BoxNumber(boxes[5]), BoxNumber(boxes[6]), BoxNumber(boxes[7])};
}

std::array<QString, 8> GdiCopyTexts(const GdiCopyRect& r)
{
    std::array<QString, 8> out;
    const int32_t values[8] = {r.destX, r.destY, r.destWidth, r.destHeight,
                               r.srcX,  r.srcY,  r.srcWidth,  r.srcHeight};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = QString::number(values[i]);
    return out;
}

GdiCopyRect TileCopyRect(const GdiTile& tile, int32_t pieceSize, int64_t imageHeight)
{
    // Windows stay inside 32-bit sizes: both the tile's corner and the image are.
    return {0,
            0,
            pieceSize,
            pieceSize,
            int32_t(tile.x),
            int32_t(FlipRows(imageHeight, tile.y, pieceSize)),
            pieceSize,
            pieceSize};
}

GdiCopyRect QuadrantCopyRect(int q)
{
    // Quadrants 2 and 4 take the east half. Since srcY counts up from the bottom, quadrants 1 and
    // 2 (north) start at 256. Any other q gives the south-west corner.
    const int32_t x = (q == 2 || q == 4) ? 256 : 0;
    const int32_t y = (q == 1 || q == 2) ? 256 : 0;
    return {0, 0, 256, 256, x, y, 256, 256};
}

GdiTileCorner TileCorner(const WorldFile& source, const GdiTile& tile)
{
    return {source.C() + source.A() * double(tile.x), source.F() + source.E() * double(tile.y)};
}

QString TileWorldFileExtension(const QString& tileExtension)
{
    const QString usual = getworldfile(tileExtension);
    // When there is no usual extension, the lower-cased format name gets a "w": "TIFF" gives
    // "tiffw".
    return usual.isEmpty() ? tileExtension.toLower() + QLatin1Char('w') : usual;
}

QStringList GdiTileWorldFile(const WorldFile& source, const GdiTile& tile)
{
    const GdiTileCorner corner = TileCorner(source, tile);
    // Only the first column copies the west edge text as written; every other column formats its
    // computed corner with NumberText.
    const QString west = tile.column == 0 ? source.westText().trimmed() : NumberText(corner.west);
    return {source.text[0], kNoRotation, kNoRotation, source.text[3], west, NumberText(corner.north)};
}

} // namespace zr
