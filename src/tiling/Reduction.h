#pragma once
// A separable reduction with the weights of ImageMagick's resize (Lanczos-3 or
// Mitchell, each output pixel's taps clipped at the picture's edges and
// renormalised, colour weighted by alpha), computed in float on rows of
// pixel packets. The cutting engine halves its tiles with it: ImageMagick's
// generic resize costs several times as much for the same pixels.
#include <functional>
#include <vector>

namespace MagickCore {
struct _PixelPacket;
} // namespace MagickCore

namespace zr {

enum class ReductionKernel { Lanczos, Mitchell };

// Per output position, the first source position and taps weights (zero
// where the clipped span is shorter than taps).
struct ReductionTaps {
    int taps = 0;
    std::vector<int> first;
    std::vector<float> weights;
};

// The weights ImageMagick's resize uses to take from source positions to to
// positions with this kernel and blur (1 is none).
ReductionTaps MakeReductionTaps(int from, int to, ReductionKernel kernel, double blur);

// Reads source row y, width packets, into row.
using SourceRowReader = std::function<void(int y, MagickCore::_PixelPacket* row)>;
// Takes reduced row y, toWidth packets.
using ReducedRowWriter = std::function<void(int y, const MagickCore::_PixelPacket* row)>;

// Reduces width x height to toWidth x toHeight: source rows are weighted
// together first, then columns, the order ImageMagick takes when both sides
// shrink alike. With alpha
// the opacity field is the pixels' opacity; without, it is carried along.
void Reduce(int width, int height, int toWidth, int toHeight, ReductionKernel kernel, double blur, bool alpha,
            const SourceRowReader& read, const ReducedRowWriter& write);

} // namespace zr
