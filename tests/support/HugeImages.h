#pragma once
// Images whose headers give a huge size while the files stay small, for
// proving that a step reads the header only: decoding any of them needs
// gigabytes.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace zr::test {

// A blank, tiled GeoTIFF in WGS84 that stores no tile at all (GDAL's
// gdal_create with SPARSE_OK). extraOptions are further creation options,
// such as "BIGTIFF=NO" or "ENDIANNESS=BIG".
QString MakeSparseGeoTiff(const QString& path, int side, const QStringList& extraOptions = {});

// A valid black PNG of side x side pixels, one bit a pixel; its zlib stream
// is written by hand (long back-references), so it costs about 1.3 MB at
// 40000 pixels and no time to make.
QString MakeBlackPng(const QString& path, int side);

// A GIF whose screen and only frame claim side x side pixels; the frame's
// data is an empty code stream.
QString MakeHugeGif(const QString& path, int side);

// A small JPEG whose frame header is rewritten to claim side x side pixels
// (the scan data stays that of the small image).
QString MakeHugeJpeg(const QString& path, int side);

// A number as PNG and big-endian TIFF store it.
QByteArray Be32(uint32_t value);

// PNG's CRC-32, and a whole chunk (length, type, data, CRC) of it, for
// files written by hand that a decoder must get past.
uint32_t PngCrc32(const QByteArray& bytes);
QByteArray PngChunk(const QByteArray& type, const QByteArray& data);

} // namespace zr::test
