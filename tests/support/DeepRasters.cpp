/*
 * Writes test rasters through GDAL. WriteRaster fills an in-memory MEM dataset band by band from
 * the sample callback, marks alpha and sets the geotransform and SRS on it, then copies it through
 * the requested driver, so that driver's creation options apply. GeoTiffLayout only fills a
 * RasterLayout for GTiff. Failures are reported as test expectations while the function returns
 * false.
 */
#include "DeepRasters.h"

#include <QFile>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <memory>
#include <vector>

namespace zr::test {

RasterLayout GeoTiffLayout(const QString& type, int bands, int width, int height, const QStringList& options,
                           int alphaBand)
{
    RasterLayout layout;
    layout.driver = "GTiff";
    layout.type = type;
    layout.bands = bands;
    layout.width = width;
    layout.height = height;
    layout.options = options;
    layout.alphaBand = alphaBand;
    return layout;
}

bool WriteRaster(const QString& path, const RasterLayout& layout, const std::function<double(int, int, int)>& sample)
{
    // Turning PAM off keeps GDAL from writing a .aux.xml sidecar; the remove further down clears
    // any that still appears.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALAllRegister();
    const GDALDataType type = GDALGetDataTypeByName(layout.type.toUtf8().constData());
    EXPECT_NE(type, GDT_Unknown) << layout.type.toStdString();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* target = GetGDALDriverManager()->GetDriverByName(layout.driver.toUtf8().constData());
    EXPECT_TRUE(mem && target) << layout.driver.toStdString();
    // An unknown type name or a missing driver stops here, before any dataset is made.
    if (type == GDT_Unknown || !mem || !target)
        return false;

    // Building in MEM and then writing with CreateCopy lets drivers that can only copy, not
    // create, be targets.
    std::unique_ptr<GDALDataset> source(mem->Create("", layout.width, layout.height, layout.bands, type, nullptr));
    EXPECT_TRUE(source);
    if (!source)
        return false;
    // One buffer of width*height doubles is reused for every band; the size_t math keeps large
    // sizes from overflowing int (64x48 gives 3072).
    std::vector<double> values(size_t(layout.width) * size_t(layout.height));
    for (int b = 0; b < layout.bands; ++b) {
        for (int y = 0; y < layout.height; ++y)
            for (int x = 0; x < layout.width; ++x)
                values[size_t(y) * size_t(layout.width) + size_t(x)] = sample(b, x, y);
        // GDAL bands count from 1, hence b + 1; the Float64 buffer is converted to the band's type
        // on write.
        EXPECT_EQ(source->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, layout.width, layout.height, values.data(),
                                                         layout.width, layout.height, GDT_Float64, 0, 0),
                  CE_None);
    }
    if (layout.alphaBand > 0) {
        EXPECT_EQ(source->GetRasterBand(layout.alphaBand)->SetColorInterpretation(GCI_AlphaBand), CE_None);
    }
    if (layout.transform) {
        // Copied because SetGeoTransform takes a non-const pointer.
        std::array<double, 6> gt = *layout.transform;
        source->SetGeoTransform(gt.data());
    }
    if (!layout.srs.isEmpty()) {
        OGRSpatialReference srs;
        EXPECT_EQ(srs.SetFromUserInput(layout.srs.toUtf8().constData()), OGRERR_NONE);
        // Traditional GIS order keeps x as longitude or easting even for codes such as EPSG:4326
        // whose official axis order is latitude first.
        srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        source->SetSpatialRef(&srs);
    }

    CPLStringList options;
    for (const QString& option : layout.options)
        options.AddString(option.toUtf8().constData());
    const QByteArray name = QFile::encodeName(path);
    std::unique_ptr<GDALDataset> written(
        target->CreateCopy(name.constData(), source.get(), FALSE, options.List(), nullptr, nullptr));
    EXPECT_TRUE(written) << CPLGetLastErrorMsg();
    // Closing the copy flushes it to disk before the file is checked.
    written.reset();
    QFile::remove(path + ".aux.xml");
    return QFile::exists(path);
}

} // namespace zr::test
