#include "IntakeFixtures.h"

#include "platform/Magick.h"
#include "platform/NumberText.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace zr::test {

QRgb PatternPixel(int x, int y, int salt)
{
    return qRgb((x + salt) & 255, (y + 3 * salt) & 255, ((x >> 8) * 16 + (y >> 8) + salt) & 255);
}

QImage PatternImage(int width, int height, int salt)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = PatternPixel(x, y, salt);
    }
    return image;
}

QString MakeImage(const QString& path, int width, int height, const QString& fill)
{
    const MagickResult r =
        MagickConvert({"-size", QStringLiteral("%1x%2").arg(width).arg(height), fill, path});
    EXPECT_TRUE(r.ok) << r.reason.toStdString();
    return path;
}

void WriteWorld(const QString& path, const QStringList& lines)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines.join("\r\n").toUtf8() + "\r\n");
}

QStringList WorldLines(double west, double north, double pixel)
{
    return {NumberText(pixel), "0", "0", NumberText(-pixel), NumberText(west), NumberText(north)};
}

QString MakeGeoTiff(const QString& path, int width, int height, double west, double north, double pixel)
{
    const QString plain = path + ".src.png";
    MakeImage(plain, width, height);
    QProcess gdal;
    gdal.start("gdal_translate",
               {"-q", "-of", "GTiff", "-a_srs", "EPSG:4326", "-a_ullr", NumberText(west), NumberText(north),
                NumberText(west + width * pixel), NumberText(north - height * pixel), plain, path});
    EXPECT_TRUE(gdal.waitForFinished(60000));
    EXPECT_EQ(gdal.exitCode(), 0) << gdal.readAllStandardError().toStdString();
    QFile::remove(plain);
    QFile::remove(path + ".aux.xml");
    EXPECT_TRUE(QFileInfo::exists(path));
    return path;
}

} // namespace zr::test
