#pragma once
// TIFF fixtures with one strip that no reader can decode.
#include <QString>

namespace zr::test {

// A 1024-class RGB TIFF of the pattern (salted), JPEG-compressed in strips of
// 16 rows, with its world file; strip `damaged` (from 0) is overwritten so
// that libtiff refuses it, unless damaged < 0.
QString MakeStripTiff(const QString& path, int width, int height, int salt, int damaged);

// Overwrites the start of a strip's data: the JPEG stream there no longer
// starts. False when the strip's offset cannot be read.
bool DamageTiffStrip(const QString& path, int strip);

} // namespace zr::test
