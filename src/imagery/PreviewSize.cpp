/*
 * Turns a measured image size into the preview's layout. An image within the 800 x 600 box keeps
 * its own size; any other is scaled by a factor taken from its height when it is no wider than
 * tall, else from its width.
 */
#include "PreviewSize.h"

#include <algorithm>
#include <cmath>

namespace zr {

namespace {

// The side held as a twip scale in single precision, read back in pixels and
// truncated.
int32_t reducedSide(double pixels, float twipsPerPixel, double scale)
{
    // Example: 600 pixels at 15 twips and scale 0.6375 is 5737.5 twips, which is 382.5 pixels
    // back, truncated to 382.
    const float scaleTwips = float(pixels * double(twipsPerPixel) * scale);
    const float back = scaleTwips / twipsPerPixel;
    return std::max<int32_t>(1, int32_t(std::floor(back)));
}

} // namespace

PreviewLayout PreviewSize(double width, double height, float tppx, float tppy)
{
    PreviewLayout layout;
    if (width <= kPreviewMaxWidth && height <= kPreviewMaxHeight)
        return layout;

    if (width <= height) {
        layout.branch = PreviewBranch::Portrait;
        // Example: 600 x 800 is portrait; 600 / 800 * 100 floors to 75, so the scale is 0.75 *
        // 0.85 = 0.6375.
        layout.scale = std::floor(kPreviewMaxHeight / height * 100) / 100 * 0.85;
    } else {
        layout.branch = PreviewBranch::Landscape;
        layout.scale = std::floor(kPreviewMaxWidth / width * 100) / 100 * 0.72;
    }
    layout.pictureWidth = reducedSide(width, tppx, layout.scale);
    layout.pictureHeight = reducedSide(height, tppy, layout.scale);
    return layout;
}

} // namespace zr
