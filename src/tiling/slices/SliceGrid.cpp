// Slice edges, placements and world-file origins, from the image's size and
// world file.
#include "SliceGrid.h"

#include "platform/NumberText.h"

namespace zr {

int32_t SliceSizeFor(double width, double height)
{
    // The smaller side alone picks the edge: 3000 x 5000 gives 2048, and 900 x 600 falls through
    // to 4096.
    const double smaller = width < height ? width : height;
    if (smaller >= 1024 && smaller < 2048)
        return 1024;
    if (smaller >= 2048 && smaller < 4096)
        return 2048;
    return 4096;
}

QChar SliceClassLetter(int32_t sliceSize)
{
    if (sliceSize == 4096)
        return QLatin1Char('A');
    if (sliceSize == 2048)
        return QLatin1Char('B');
    return QLatin1Char('C');
}

std::optional<SliceGrid> MakeSliceGrid(int64_t width, int64_t height, int32_t sliceSize)
{
    if (width <= 0 || height <= 0 || sliceSize <= 0)
        return std::nullopt;
    SliceGrid g;
    g.width = width;
    g.height = height;
    g.size = sliceSize;
    // The remainders give the partial last column and row, and the counts round up. Width 5000
    // with T 2048 gives wr 904 and 3 columns.
    g.wr = int32_t(width % sliceSize);
    g.hr = int32_t(height % sliceSize);
    g.columns = int32_t(width / sliceSize + (g.wr != 0 ? 1 : 0));
    g.rows = int32_t(height / sliceSize + (g.hr != 0 ? 1 : 0));
    return g;
}

QString SliceGrid::partialEdgeFlag() const
{
    return wr != 0 || hr != 0 ? QStringLiteral("1") : QStringLiteral("0");
}

SlicePlacement SliceGrid::place(int32_t column, int32_t row) const
{
    SlicePlacement s;
    s.column = column;
    s.row = row;
    s.number = number(column, row);
    // Partial only when there is a remainder and this is the last column; the same holds for rows
    // below.
    const bool narrow = wr != 0 && column == columns - 1;
    const bool low = hr != 0 && row == rows - 1;
    // Pulling back needs a neighbour; a single column or row is padded.
    s.pulledBackX = narrow && columns > 1;
    s.pulledBackY = low && rows > 1;
    if (s.pulledBackX && s.pulledBackY)
        s.rebuild = EdgeRebuild::Corner;
    else if (s.pulledBackX)
        s.rebuild = EdgeRebuild::LastColumn;
    else if (s.pulledBackY)
        s.rebuild = EdgeRebuild::LastRow;
    else if (narrow || low)
        s.rebuild = EdgeRebuild::Pad;
    // A pulled-back slice ends at the edge: 5000 - 2048 = 2952, overlapping the column before by
    // 2048 - 904 = 1144 pixels.
    s.x = s.pulledBackX ? width - size : int64_t(column) * size;
    s.y = s.pulledBackY ? height - size : int64_t(row) * size;
    return s;
}

SliceOrigin SliceWorldOrigin(const SliceGrid& grid, const SlicePlacement& slice, double a, double c,
                             double e, double f)
{
    const double t = grid.size;
    SliceOrigin o;
    // The origin starts at the unshifted grid position, and a pull-back moves it back by (t - wr)
    // pixels. For column 2 this gives c + a*(4096 - 1144) = c + a*2952, which matches x.
    o.ulx = c + a * t * slice.column;
    o.uly = f + e * t * slice.row;
    if (slice.pulledBackY)
        o.uly = o.uly - (t - grid.hr) * e;
    if (slice.pulledBackX)
        o.ulx = o.ulx - (t - grid.wr) * a;
    return o;
}

QStringList SliceWorldLines(const QStringList& sourceLines, const SliceOrigin& origin)
{
    QStringList lines;
    // Missing source lines become empty, and lines past the fourth are dropped; the slice's origin
    // always fills lines five and six.
    for (int i = 0; i < 4; ++i)
        lines << (i < sourceLines.size() ? sourceLines[i].trimmed() : QString());
    lines << NumberText(origin.ulx) << NumberText(origin.uly);
    return lines;
}

} // namespace zr
