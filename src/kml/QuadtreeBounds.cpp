/*
 * Computes the edges of quadtree nodes by halving a box once per path digit. descend walks a
 * single axis: each digit keeps either the half next to the near edge (north or west) or the far
 * half, and the caller chooses which end to return. The four Tile functions pass only the latitude
 * pair or the longitude pair. QuadrantBox halves both axes once and carries over the text of the
 * near edges.
 */
#include "QuadtreeBounds.h"

#include <array>

namespace zr {

namespace {

enum class Axis { Latitude, Longitude };
enum class End { Near, Far };

bool inNearHalf(Axis axis, int digit)
{
    // On latitude, quadrants 1 and 2 are the northern half; on longitude, quadrants 1 and 3 are
    // the western half.
    return axis == Axis::Latitude ? (digit == 1 || digit == 2) : (digit == 1 || digit == 3);
}

bool inFarHalf(Axis axis, int digit)
{
    return axis == Axis::Latitude ? (digit == 3 || digit == 4) : (digit == 2 || digit == 4);
}

double descend(Axis axis, End end, int q1, int q2, int q3, int q4, double nearEdge, double farEdge)
{
    const std::array<int, 4> q{q1, q2, q3, q4};
    // q1 is always used. The depth is set by the last non-zero digit among q2..q4, so (2, 0, 3, 0)
    // has depth 3, and its zero q2 makes the result 0.
    const int depth = q4 != 0 ? 4 : q3 != 0 ? 3 : q2 != 0 ? 2 : 1;
    double nearEnd = nearEdge;
    double farEnd = farEdge;
    // Trace with north 40, south 30 and q = (3, 1, 0, 0). Digit 3 is the far half, so near becomes
    // 35. Digit 1 is the near half, so far becomes 32.5. TileNorth returns 35 and TileSouth
    // returns 32.5.
    for (int i = 0; i < depth; ++i) {
        const double mid = (nearEnd + farEnd) / 2;
        if (inNearHalf(axis, q[size_t(i)]))
            farEnd = mid;
        else if (inFarHalf(axis, q[size_t(i)]))
            nearEnd = mid;
        else
            return 0;
    }
    return end == End::Near ? nearEnd : farEnd;
}

} // namespace

double TileNorth(int q1, int q2, int q3, int q4, double north, double south, double, double)
{
    return descend(Axis::Latitude, End::Near, q1, q2, q3, q4, north, south);
}

double TileSouth(int q1, int q2, int q3, int q4, double north, double south, double, double)
{
    return descend(Axis::Latitude, End::Far, q1, q2, q3, q4, north, south);
}

double TileWest(int q1, int q2, int q3, int q4, double, double, double west, double east)
{
    return descend(Axis::Longitude, End::Near, q1, q2, q3, q4, west, east);
}

double TileEast(int q1, int q2, int q3, int q4, double, double, double west, double east)
{
    return descend(Axis::Longitude, End::Far, q1, q2, q3, q4, west, east);
}

EdgeBox QuadrantBox(const EdgeBox& box, int j)
{
    // The midpoints carry no text, so they print as numbers.
    const BoxEdge midLat{(box.north.value + box.south.value) / 2, QString()};
    const BoxEdge midLon{(box.west.value + box.east.value) / 2, QString()};
    const bool northHalf = j == 1 || j == 2;
    const bool westHalf = j == 1 || j == 3;
    EdgeBox q;
    q.north = northHalf ? box.north : midLat;
    q.south = northHalf ? midLat : box.south;
    q.west = westHalf ? box.west : midLon;
    q.east = westHalf ? midLon : box.east;
    return q;
}

} // namespace zr
