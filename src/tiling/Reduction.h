#pragma once
// A separable reduction that gives the pixels of ImageMagick's resize (its
// own filter weights, taps clipped at the edges and renormalised, colour
// weighted by alpha, the pass between rows and columns kept at the pixels'
// depth), on rows of pixel packets. The cutting engine halves its tiles with
// it: ImageMagick's generic resize costs several times as much for the same
// pixels.
#include <functional>
#include <vector>

namespace MagickCore {
struct _Image;
struct _PixelPacket;
} // namespace MagickCore

namespace zr {

// Per output position, the first source position and taps weights (zero
// where the clipped span is shorter than taps).
struct ReductionTaps {
    int taps = 0;
    std::vector<int> first;
    std::vector<double> weights;
};

// Reads source row y, width packets, into row.
using SourceRowReader = std::function<void(int y, MagickCore::_PixelPacket* row)>;
// Takes reduced row y, toWidth packets.
using ReducedRowWriter = std::function<void(int y, const MagickCore::_PixelPacket* row)>;

// Reduces width x height to toWidth x toHeight as ImageMagick's resize of an
// image with like's attributes (its alpha, its filter settings) would with
// this filter and blur; both sides must shrink alike, or stay. Rows are
// weighted together first, then columns, the order resize takes then.
// Returns false when ImageMagick has no such filter.
bool Reduce(int width, int height, int toWidth, int toHeight, const MagickCore::_Image* like, int filter, double blur,
            const SourceRowReader& read, const ReducedRowWriter& write);

} // namespace zr
