#pragma once
// A separable reduction that gives the pixels of ImageMagick's resize (its
// own filter weights, taps clipped at the edges and renormalised, colour
// weighted by alpha, the pass between rows and columns kept at the pixels'
// depth), on rows of pixel packets. The cutting engine halves its tiles with
// it: ImageMagick's generic resize costs several times as much for the same
// pixels.
#include <functional>

namespace MagickCore {
struct _Image;
struct _PixelPacket;
} // namespace MagickCore

namespace zr {

// Reads source row y, width packets, into row.
using SourceRowReader = std::function<void(int y, MagickCore::_PixelPacket* row)>;
// Takes reduced row y, toWidth packets.
using ReducedRowWriter = std::function<void(int y, const MagickCore::_PixelPacket* row)>;

// Reduces width x height to toWidth x toHeight as ImageMagick's resize of an
// image with like's attributes (its alpha, its filter settings) would with
// this filter and blur. Rows are weighted together first, then columns, the
// order resize takes when the rows shrink at least as much as the columns.
// Returns false, having read nothing, where resize would take the other
// order, keep a colour map (a filter of no reach) or has no such filter.
// Throws std::bad_alloc when ImageMagick has no exception record to give.
bool Reduce(int width, int height, int toWidth, int toHeight, const MagickCore::_Image* like, int filter, double blur,
            const SourceRowReader& read, const ReducedRowWriter& write);

} // namespace zr
