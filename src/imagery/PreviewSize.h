#pragma once
#include <cstdint>

namespace zr {

// The box within which a preview shows an image at its own size.
inline constexpr int kPreviewMaxWidth = 800;
inline constexpr int kPreviewMaxHeight = 600;

enum class PreviewBranch { OwnSize, Portrait, Landscape };

// How the preview window shows an image of W x H pixels.
struct PreviewLayout {
    PreviewBranch branch = PreviewBranch::OwnSize;
    // Reduction factor; 1 at own size.
    double scale = 1;
    // Pixel size to render the picture at; -1 x -1 asks for the image's own size.
    int32_t pictureWidth = -1;
    int32_t pictureHeight = -1;
};

// W and H are the measured size (0 when unknown); tppx and tppy the screen's
// twips per pixel. The arithmetic runs in single precision where the picture
// box's scale is held, so 600 x 800 gives 382 x 510 (509 high in double
// precision). A reduced side never falls below one pixel.
PreviewLayout PreviewSize(double width, double height, float tppx = 15.0f, float tppy = 15.0f);

} // namespace zr
