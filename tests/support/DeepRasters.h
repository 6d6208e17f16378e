#pragma once
// Rasters of any GDAL sample type (16-bit, 12-bit, signed, floating point),
// made with GDAL itself, for the tools that must turn them into pictures.
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace zr::test {

struct RasterLayout {
    QString driver;           // "JP2OpenJPEG", "HFA", "GTiff"
    QString type;             // GDAL's name of the sample type: "UInt16", "Float32", ...
    int bands = 1;
    int width = 64, height = 48;
    QStringList options;      // creation options, such as "NBITS=12"
    // Counted from 1, the band marked as alpha, which GTiff stores as an
    // alpha sample; 0 for none.
    int alphaBand = 0;
    // The georeferencing the file carries itself, if any.
    std::optional<std::array<double, 6>> transform;
    QString srs;              // "EPSG:4326", "EPSG:32632"
};

// A GeoTIFF of GDAL's GTiff driver, with its creation options.
RasterLayout GeoTiffLayout(const QString& type, int bands, int width, int height, const QStringList& options = {},
                           int alphaBand = 0);

// Writes the raster; sample(band, x, y), bands counted from 0, gives every
// value. Fails the test (and returns false) when GDAL cannot write it.
bool WriteRaster(const QString& path, const RasterLayout& layout, const std::function<double(int, int, int)>& sample);

} // namespace zr::test
