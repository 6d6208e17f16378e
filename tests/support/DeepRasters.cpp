#include "DeepRasters.h"

#include <QFile>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <memory>
#include <vector>

namespace zr::test {

bool WriteRaster(const QString& path, const RasterSpec& spec, const std::function<double(int, int, int)>& sample)
{
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALAllRegister();
    const GDALDataType type = GDALGetDataTypeByName(spec.type.toUtf8().constData());
    EXPECT_NE(type, GDT_Unknown) << spec.type.toStdString();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* target = GetGDALDriverManager()->GetDriverByName(spec.driver.toUtf8().constData());
    EXPECT_TRUE(mem && target) << spec.driver.toStdString();
    if (type == GDT_Unknown || !mem || !target)
        return false;

    std::unique_ptr<GDALDataset> source(mem->Create("", spec.width, spec.height, spec.bands, type, nullptr));
    EXPECT_TRUE(source);
    if (!source)
        return false;
    std::vector<double> values(size_t(spec.width) * size_t(spec.height));
    for (int b = 0; b < spec.bands; ++b) {
        for (int y = 0; y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x)
                values[size_t(y) * size_t(spec.width) + size_t(x)] = sample(b, x, y);
        EXPECT_EQ(source->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, spec.width, spec.height, values.data(),
                                                         spec.width, spec.height, GDT_Float64, 0, 0),
                  CE_None);
    }
    if (spec.transform) {
        std::array<double, 6> gt = *spec.transform;
        source->SetGeoTransform(gt.data());
    }
    if (!spec.srs.isEmpty()) {
        OGRSpatialReference srs;
        EXPECT_EQ(srs.SetFromUserInput(spec.srs.toUtf8().constData()), OGRERR_NONE);
        srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        source->SetSpatialRef(&srs);
    }

    CPLStringList options;
    for (const QString& option : spec.options)
        options.AddString(option.toUtf8().constData());
    const QByteArray name = QFile::encodeName(path);
    std::unique_ptr<GDALDataset> written(
        target->CreateCopy(name.constData(), source.get(), FALSE, options.List(), nullptr, nullptr));
    EXPECT_TRUE(written) << CPLGetLastErrorMsg();
    written.reset();
    QFile::remove(path + ".aux.xml");
    return QFile::exists(path);
}

} // namespace zr::test
