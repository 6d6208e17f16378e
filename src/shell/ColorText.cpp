/*
 * Turns a packed colour into "RGB(r, g, b)" text, taking each channel with the header's byte
 * helpers.
 */
#include "ColorText.h"

namespace zr {

QString TransparentRgbText(uint32_t color)
{
    return QStringLiteral("RGB(%1, %2, %3)")
        .arg(ColorRed(color))
        .arg(ColorGreen(color))
        .arg(ColorBlue(color));
}

} // namespace zr
