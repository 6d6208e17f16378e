#pragma once
#include <QImage>
#include <QString>
#include <QStringList>

namespace zr::test {

// A pixel that tells where it is, and with a salt in which image: every
// pixel of up to 4096 x 4096 differs from every other.
QRgb PatternPixel(int x, int y, int salt = 0);
QImage PatternImage(int width, int height, int salt = 0);

// Writes an image of the given size with ImageMagick; returns its path.
QString MakeImage(const QString& path, int width, int height, const QString& fill = "xc:green");

// Writes a world file of exactly these lines, joined by CR LF.
void WriteWorld(const QString& path, const QStringList& lines);

// A north-up world file placing the upper-left corner at (west, north).
QStringList WorldLines(double west, double north, double pixel = 0.0001);

// A GeoTIFF in WGS84 made by GDAL, without a world file beside it.
QString MakeGeoTiff(const QString& path, int width, int height, double west, double north,
                    double pixel);

} // namespace zr::test
