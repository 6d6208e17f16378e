#pragma once
#include <QString>

namespace zr {

// Edges of the quadtree node with QuadrantPath q1..q4 inside the box
// (north, south, west, east). The depth is set by the last non-zero digit of
// q2..q4; a zero or a digit outside 1..4 on a level in use gives 0. Quadrant
// 1 is north-west, 2 north-east, 3 south-west, 4 south-east; the boxes need
// not be ordered (the near half always stays next to north, resp. west).
double TileNorth(int q1, int q2, int q3, int q4, double north, double south, double west, double east);
double TileSouth(int q1, int q2, int q3, int q4, double north, double south, double west, double east);
double TileWest(int q1, int q2, int q3, int q4, double north, double south, double west, double east);
double TileEast(int q1, int q2, int q3, int q4, double north, double south, double west, double east);

// One edge of a box as the KML prints it: a tile's own north and west keep
// the world-file text they were read from; every other edge is a number.
struct BoxEdge {
    double value = 0;
    QString worldText; // empty: print value as number text
};

struct EdgeBox {
    BoxEdge north, south, west, east;
};

// Quadrant j (1..4) of a box by the halving rule the upper two levels use
// inline: the near edges are carried over (with their text), the others are
// the midpoints (near + far) / 2. Bit-identical to the four functions above.
EdgeBox QuadrantBox(const EdgeBox& box, int j);

} // namespace zr
