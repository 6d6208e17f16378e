/*
 * Writes JPEG-compressed strip TIFFs of the pattern with world files, and can zero the start of
 * one strip's data so that readers meet a single undecodable strip.
 */
#include "support/TiffDamage.h"

#include "platform/Magick.h"
#include "support/IntakeFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <gdal_priv.h>
#include <gtest/gtest.h>

namespace zr::test {

bool DamageTiffStrip(const QString& path, int strip)
{
    GDALAllRegister();
    qint64 offset = -1;
    {
        auto* ds = static_cast<GDALDataset*>(GDALOpen(path.toUtf8().constData(), GA_ReadOnly));
        if (!ds)
            return false;
        // GDAL's TIFF metadata gives each block's file offset; for strips the block is column 0,
        // row strip.
        const char* item = ds->GetRasterBand(1)->GetMetadataItem(
            QStringLiteral("BLOCK_OFFSET_0_%1").arg(strip).toUtf8().constData(), "TIFF");
        if (item)
            offset = QByteArray(item).toLongLong();
        // Closed before the same file is reopened for writing.
        GDALClose(ds);
    }
    QFile f(path);
    if (offset <= 0 || !f.open(QIODevice::ReadWrite) || !f.seek(offset))
        return false;
    // Sixteen zero bytes over the strip's start; a missing or non-positive offset returned false
    // above.
    return f.write(QByteArray(16, '\0')) == 16;
}

QString MakeStripTiff(const QString& path, int width, int height, int salt, int damaged)
{
    const QString png = path + QStringLiteral(".src.png");
    EXPECT_TRUE(PatternImage(width, height, salt).save(png, "PNG"));
    const MagickResult r = MagickConvert({png, QStringLiteral("-compress"), QStringLiteral("JPEG"),
                                          QStringLiteral("-define"), QStringLiteral("tiff:rows-per-strip=16"),
                                          MagickEscapeName(path)});
    EXPECT_TRUE(r.ok) << r.reason.toStdString();
    QFile::remove(png);
    const QFileInfo info(path);
    // West moves with the salt: salt 3 puts the corner at 10.6, north 50, 0.0001 a pixel.
    WriteWorld(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".tfw"),
               WorldLines(10 + salt * 0.2, 50, 0.0001));
    if (damaged >= 0)
        EXPECT_TRUE(DamageTiffStrip(path, damaged)) << path.toStdString();
    return path;
}

} // namespace zr::test
