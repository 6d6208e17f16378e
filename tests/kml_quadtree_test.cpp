/*
 * Checks the four edge functions TileNorth, TileSouth, TileWest and TileEast, which give one edge
 * of a quadtree tile from up to four quadrant digits and a parent box's north, south, west and
 * east, and checks QuadrantBox, which halves an EdgeBox one level at a time. The tables show digit
 * 1 keeping the north-west quarter, 2 the north-east, 3 the south-west and 4 the south-east. The
 * tests cover fixed values on the box 50/40/10/20, boxes whose edges are reversed, a bit-for-bit
 * match between repeated QuadrantBox calls and the functions on random boxes, and which child
 * edges keep the tile's world-file text.
 */
#include "kml/QuadtreeBounds.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>

namespace zr {
namespace {

using Fn = double (*)(int, int, int, int, double, double, double, double);

// One table row: the function's name for the failure message, its pointer, the four quadrant
// digits, and the edge it must return for north 50, south 40, west 10, east 20.
struct Case {
    const char* fn;
    Fn f;
    int q1, q2, q3, q4;
    double want;
};

TEST(QuadtreeBounds, EdgesOfTheBox50_40_10_20)
{
    // Worked example: digit 1 keeps north 50..45 and west 10..15, and digit 3 then keeps the
    // south-west quarter of that, so the north edge of (1,3) is 47.5. Four 4s shrink toward the
    // south-east corner by 10/16 on each axis, so the north edge is 40 + 0.625.
    const Case cases[] = {
        {"TileNorth", TileNorth, 1, 0, 0, 0, 50},
        {"TileNorth", TileNorth, 3, 0, 0, 0, 45},
        {"TileSouth", TileSouth, 1, 0, 0, 0, 45},
        {"TileSouth", TileSouth, 3, 0, 0, 0, 40},
        {"TileWest", TileWest, 2, 0, 0, 0, 15},
        {"TileEast", TileEast, 2, 0, 0, 0, 20},
        {"TileWest", TileWest, 3, 0, 0, 0, 10},
        {"TileEast", TileEast, 3, 0, 0, 0, 15},
        {"TileNorth", TileNorth, 1, 3, 0, 0, 47.5},
        {"TileNorth", TileNorth, 4, 4, 4, 4, 40.625},
        {"TileSouth", TileSouth, 4, 4, 4, 4, 40},
        {"TileWest", TileWest, 1, 1, 1, 1, 10},
        {"TileEast", TileEast, 1, 1, 1, 1, 10.625},
        // The depth is set by the last non-zero digit: a zero before it, a
        // digit outside 1..4 and the all-zero path give 0.
        {"TileNorth", TileNorth, 1, 0, 3, 0, 0},
        {"TileSouth", TileSouth, 5, 0, 0, 0, 0},
        {"TileEast", TileEast, 2, 7, 0, 0, 0},
        {"TileWest", TileWest, 0, 0, 0, 0, 0},
    };
    // The digits print run together, e.g. TileNorth(1300).
    for (const Case& c : cases)
        EXPECT_EQ(c.f(c.q1, c.q2, c.q3, c.q4, 50, 40, 10, 20), c.want)
            << c.fn << "(" << c.q1 << c.q2 << c.q3 << c.q4 << ")";
}

// Digits 1 and 2 both lie in the north half, and 1 and 3 both lie in the west half, so swapping
// them may change only the other axis.
TEST(QuadtreeBounds, DigitsOfTheSameHalfAgree)
{
    EXPECT_EQ(TileNorth(1, 2, 1, 2, 50, 40, 10, 20), TileNorth(2, 1, 2, 1, 50, 40, 10, 20));
    EXPECT_EQ(TileSouth(1, 2, 1, 2, 50, 40, 10, 20), TileSouth(2, 1, 2, 1, 50, 40, 10, 20));
    EXPECT_EQ(TileWest(1, 3, 1, 3, 50, 40, 10, 20), TileWest(3, 1, 3, 1, 50, 40, 10, 20));
    EXPECT_EQ(TileEast(1, 3, 1, 3, 50, 40, 10, 20), TileEast(3, 1, 3, 1, 50, 40, 10, 20));
}

TEST(QuadtreeBounds, ReversedBoxesKeepTheNearHalfNextToNorthAndWest)
{
    // North below South, West east of East.
    EXPECT_EQ(TileNorth(1, 0, 0, 0, 40, 50, 20, 10), 40);
    EXPECT_EQ(TileSouth(1, 0, 0, 0, 40, 50, 20, 10), 45);
    EXPECT_EQ(TileWest(1, 0, 0, 0, 40, 50, 20, 10), 20);
    EXPECT_EQ(TileEast(1, 0, 0, 0, 40, 50, 20, 10), 15);
    // With north 40 and south 50, digit 4 takes the half next to south each time: first 45..50,
    // then 47.5..50.
    EXPECT_EQ(TileSouth(4, 4, 0, 0, 40, 50, 20, 10), 50);
    EXPECT_EQ(TileNorth(4, 4, 0, 0, 40, 50, 20, 10), 47.5);
}

// Raw bits are compared so that 0.0 and -0.0, which EXPECT_EQ on doubles treats as equal, count as
// different.
uint64_t Bits(double v)
{
    return std::bit_cast<uint64_t>(v);
}

// The inline rule the writer applies to levels 1 and 2 (and that carried on
// gives every deeper box) equals the four functions bit for bit, on boxes
// whose midpoints are not exact.
TEST(QuadtreeBounds, InlineHalvingEqualsTheFunctionsBitForBit)
{
    std::mt19937_64 rng(20240607);
    std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 180), size(1e-9, 3);
    // Every fifth trial puts south above north and every seventh puts east west of west, so
    // reversed boxes are covered; sizes down to 1e-9 make the midpoints inexact.
    for (int trial = 0; trial < 300; ++trial) {
        const double n = lat(rng), w = lon(rng);
        const double s = trial % 5 == 0 ? n + size(rng) : n - size(rng);
        const double e = trial % 7 == 0 ? w - size(rng) : w + size(rng);
        const EdgeBox tile{{n, QStringLiteral("text")}, {s, {}}, {w, QStringLiteral("text")}, {e, {}}};
        for (int path = 0; path < 4 * 4 * 4 * 4; ++path) {
            // The path 0..255 is split into four base-4 digits shifted to 1..4; for example, path
            // 27 gives 1,2,3,4.
            const int q[4] = {path / 64 + 1, path / 16 % 4 + 1, path / 4 % 4 + 1, path % 4 + 1};
            EdgeBox box = tile;
            for (int depth = 1; depth <= 4; ++depth) {
                box = QuadrantBox(box, q[depth - 1]);
                // Digits past the current depth are passed as 0, which ends the path at that
                // depth.
                const int a = q[0], b = depth > 1 ? q[1] : 0, c = depth > 2 ? q[2] : 0,
                          d = depth > 3 ? q[3] : 0;
                ASSERT_EQ(Bits(box.north.value), Bits(TileNorth(a, b, c, d, n, s, w, e)));
                ASSERT_EQ(Bits(box.south.value), Bits(TileSouth(a, b, c, d, n, s, w, e)));
                ASSERT_EQ(Bits(box.west.value), Bits(TileWest(a, b, c, d, n, s, w, e)));
                ASSERT_EQ(Bits(box.east.value), Bits(TileEast(a, b, c, d, n, s, w, e)));
            }
        }
    }
}

TEST(QuadtreeBounds, InlineHalvingKeepsTheWorldFileTextOfTheTilesOwnEdges)
{
    // QuadrantBox keeps an edge's worldText only where the child's edge is the tile's own edge,
    // and midpoint edges get empty text; south and east start with no text here.
    const EdgeBox tile{{34.5, QStringLiteral("34.5000")}, {34, {}}, {-117.25, QStringLiteral(" -117.25")}, {-117, {}}};
    const EdgeBox q1 = QuadrantBox(tile, 1);
    EXPECT_EQ(q1.north.worldText, QStringLiteral("34.5000"));
    EXPECT_EQ(q1.west.worldText, QStringLiteral(" -117.25"));
    EXPECT_TRUE(q1.south.worldText.isEmpty());
    EXPECT_TRUE(q1.east.worldText.isEmpty());
    const EdgeBox q4 = QuadrantBox(tile, 4);
    EXPECT_TRUE(q4.north.worldText.isEmpty());
    EXPECT_TRUE(q4.west.worldText.isEmpty());
    // The north-west child of the south-west quadrant keeps the west text only.
    const EdgeBox q31 = QuadrantBox(QuadrantBox(tile, 3), 1);
    EXPECT_TRUE(q31.north.worldText.isEmpty());
    EXPECT_EQ(q31.west.worldText, QStringLiteral(" -117.25"));
    // Quadrant 3 spans 34.25..34, and its north-west child spans 34.25..34.125.
    EXPECT_EQ(q31.north.value, 34.25);
    EXPECT_EQ(q31.south.value, 34.125);
}

} // namespace
} // namespace zr
