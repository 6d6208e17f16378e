#pragma once
#include <QString>
#include <cstdint>

namespace zr {

// A colour value as the windows keep it: red + 256 green + 65536 blue.
inline int ColorRed(uint32_t c) { return int(c & 0xFF); }
inline int ColorGreen(uint32_t c) { return int((c >> 8) & 0xFF); }
inline int ColorBlue(uint32_t c) { return int((c >> 16) & 0xFF); }

// "RGB(r, g, b)": the transparency colour as the tile cutters read it.
QString TransparentRgbText(uint32_t color);

} // namespace zr
