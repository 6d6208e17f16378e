#pragma once
// The arithmetic of a large image's slices: their edge, their grid over the
// image, and where each lies on the ground.
#include <QChar>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace zr {

// Edge T of the square slices a large image is cut into, from its smaller
// side s: 1024 for 1024 <= s < 2048, 2048 for 2048 <= s < 4096, 4096 otherwise
// (also below 1024: such an image is one slice wide).
int32_t SliceSizeFor(double width, double height);

// Letter of the class folder that collects slices of edge T: A 4096, B 2048,
// C 1024 (and any other edge).
QChar SliceClassLetter(int32_t sliceSize);

// How a slice is made full size after the crop cut it to what the image
// leaves. A narrow last column (or short last row) is pulled back to end at
// the image's edge from the slice beside (or above) it; when the image is
// narrower (or lower) than one slice there is nothing to pull back from, so
// the slice is padded with black and keeps its origin.
enum class EdgeRebuild { None, Pad, LastColumn, LastRow, Corner };

// Where one slice lies once it is full size.
struct SlicePlacement {
    int32_t column = 0;
    int32_t row = 0;
    int32_t number = 0;   // row-major from 0: the crop's scene number
    EdgeRebuild rebuild = EdgeRebuild::None;
    int64_t x = 0;        // image pixel of the slice's upper-left corner
    int64_t y = 0;
    bool pulledBackX = false;
    bool pulledBackY = false;
};

// The row-major grid of T x T slices over a W x H image.
struct SliceGrid {
    int64_t width = 0;
    int64_t height = 0;
    int32_t size = 0;
    int32_t wr = 0; // width of a narrow last column, 0 when none
    int32_t hr = 0; // height of a short last row, 0 when none
    int32_t columns = 0;
    int32_t rows = 0;

    int32_t count() const { return columns * rows; }
    int32_t number(int32_t column, int32_t row) const { return row * columns + column; }
    // "1" when a column or row is partial, else "0".
    QString partialEdgeFlag() const;
    SlicePlacement place(int32_t column, int32_t row) const;
};

// nullopt when a side or T is not positive.
std::optional<SliceGrid> MakeSliceGrid(int64_t width, int64_t height, int32_t sliceSize);

// Upper-left corner of a slice in world units, as the world file of the
// sliced image places it (A, C for x; E, F for y).
struct SliceOrigin {
    double ulx = 0;
    double uly = 0;
};
SliceOrigin SliceWorldOrigin(const SliceGrid& grid, const SlicePlacement& slice, double a, double c,
                             double e, double f);

// The six lines of a slice's world file: the source's first four lines as
// they read (trimmed), then the slice's origin.
QStringList SliceWorldLines(const QStringList& sourceLines, const SliceOrigin& origin);

} // namespace zr
