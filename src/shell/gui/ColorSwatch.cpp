/*
 * Keeps a colour on a label in two places: the "colorValue" property, which SwatchColor reads
 * back, and a style-sheet background built from its red, green and blue.
 */
#include "ColorSwatch.h"

#include "shell/ColorText.h"

namespace zr {

uint32_t SwatchColor(const QLabel* swatch)
{
    return swatch->property("colorValue").toUInt();
}

void SetSwatchColor(QLabel* swatch, uint32_t color)
{
    swatch->setProperty("colorValue", color);
    swatch->setAutoFillBackground(true);
    swatch->setStyleSheet(QStringLiteral("background-color: rgb(%1, %2, %3);")
                              .arg(ColorRed(color))
                              .arg(ColorGreen(color))
                              .arg(ColorBlue(color)));
}

} // namespace zr
