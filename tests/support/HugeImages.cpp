/*
 * Builds image files whose headers claim a huge size while the files stay small. The PNG gets a
 * deflate stream of zeros that BitWriter packs by hand, and PngChunk with PngCrc32 frames each
 * part. The GIF gets an empty code stream, the JPEG a patched frame header, and the GeoTIFF is
 * made sparse by gdal_create. Failures surface as gtest failures, and the path is returned either
 * way.
 */
#include "HugeImages.h"

#include "IntakeFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>
#include <gtest/gtest.h>

namespace zr::test {

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

void appendBe32(QByteArray& out, uint32_t value)
{
    out += Be32(value);
}

void appendLe16(QByteArray& out, uint16_t value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

// Deflate's bit order: fields least significant bit first, Huffman codes
// most significant bit first.
class BitWriter {
public:
    void bits(uint32_t value, int count)
    {
        // fill_ stays below 8 between calls and callers pass at most 8 bits, so the 64-bit
        // accumulator cannot overflow.
        acc_ |= uint64_t(value) << fill_;
        fill_ += count;
        while (fill_ >= 8) {
            out.append(char(acc_ & 0xFF));
            acc_ >>= 8;
            fill_ -= 8;
        }
    }
    void code(uint32_t value, int length)
    {
        // Reverses the code so its most significant bit goes out first; for example, 0b110 of
        // length 3 becomes 0b011.
        uint32_t reversed = 0;
        for (int i = 0; i < length; ++i)
            reversed = (reversed << 1) | ((value >> i) & 1u);
        bits(reversed, length);
    }
    void flush()
    {
        // The last partial byte is padded with zero bits.
        if (fill_ > 0)
            out.append(char(acc_ & 0xFF));
        acc_ = 0;
        fill_ = 0;
    }
    QByteArray out;

private:
    uint64_t acc_ = 0;
    int fill_ = 0;
};

// zlib stream of `count` zero bytes: one block with the fixed codes, a
// literal 0 and then copies of length 258 at distance 1.
QByteArray zlibZeros(uint64_t count)
{
    BitWriter w;
    // 0x78 0x01 is a zlib header for deflate with a 32K window; 0x7801 is 30721, which is 31 ×
    // 991, as the header check requires.
    w.out.append(char(0x78));
    w.out.append(char(0x01));
    w.bits(1, 1); // last block
    w.bits(1, 2); // fixed codes
    const uint32_t literalZero = 0x30;   // 8 bits
    const uint32_t length258 = 0xC5;     // symbol 285, 8 bits, no extra bits
    const uint32_t distanceOne = 0;      // 5 bits, no extra bits
    const uint32_t endOfBlock = 0;       // symbol 256, 7 bits
    uint64_t left = count;
    // The first zero must be a literal, so that a distance-1 copy has a byte to repeat.
    if (left > 0) {
        w.code(literalZero, 8);
        --left;
    }
    // For example, count 1000 gives 1 literal, then 3 copies covering 774 bytes, then 225
    // literals.
    for (; left >= 258; left -= 258) {
        w.code(length258, 8);
        w.code(distanceOne, 5);
    }
    for (; left > 0; --left)
        w.code(literalZero, 8);
    w.code(endOfBlock, 7);
    w.flush();
    // Adler-32 of zeros: a stays 1, b grows by 1 a byte.
    appendBe32(w.out, uint32_t(count % 65521u) << 16 | 1u);
    return w.out;
}

} // namespace

QByteArray Be32(uint32_t value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

uint32_t PngCrc32(const QByteArray& bytes)
{
    // Bitwise reflected CRC-32 with no table: 0u - (crc & 1u) is all ones only when the low bit is
    // set, so the polynomial is XORed in only then.
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray PngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray out;
    appendBe32(out, uint32_t(data.size()));
    // The CRC covers type and data but not the length, as PNG requires.
    const QByteArray body = type + data;
    out += body;
    appendBe32(out, PngCrc32(body));
    return out;
}

QString MakeSparseGeoTiff(const QString& path, int side, const QStringList& extraOptions)
{
    // -a_ullr 10 50 11 49 spans one degree each way whatever side is, so pixels shrink as side
    // grows.
    QStringList args = {"-q", "-of", "GTiff", "-outsize", QString::number(side), QString::number(side),
                        "-bands", "3", "-ot", "Byte", "-co", "TILED=YES", "-co", "SPARSE_OK=TRUE",
                        "-a_srs", "EPSG:4326", "-a_ullr", "10", "50", "11", "49"};
    for (const QString& option : extraOptions)
        args << "-co" << option;
    args << path;
    QProcess gdal;
    gdal.start("gdal_create", args);
    EXPECT_TRUE(gdal.waitForFinished(60000));
    EXPECT_EQ(gdal.exitCode(), 0) << gdal.readAllStandardError().toStdString();
    // Removes the sidecar GDAL may write beside the file, so it does not appear among the test's
    // files.
    QFile::remove(path + ".aux.xml");
    EXPECT_TRUE(QFileInfo::exists(path));
    return path;
}

QString MakeBlackPng(const QString& path, int side)
{
    QByteArray header;
    appendBe32(header, uint32_t(side));
    appendBe32(header, uint32_t(side));
    header.append(char(1)); // bit depth
    header.append(char(0)); // grey
    header.append(3, char(0)); // deflate, adaptive filters, not interlaced
    // Each row: filter byte 0 and side / 8 bytes, all zero.
    const uint64_t raw = uint64_t(side) * (1 + (uint64_t(side) + 7) / 8);
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header)
        + PngChunk("IDAT", zlibZeros(raw)) + PngChunk("IEND", {});
    writeFile(path, png);
    return path;
}

QString MakeHugeGif(const QString& path, int side)
{
    QByteArray gif("GIF89a");
    appendLe16(gif, uint16_t(side));
    appendLe16(gif, uint16_t(side));
    // 0x80 sets the global table flag with a size field of 0, which means 2 entries.
    gif.append(char(0x80)); // global colour table of 2 entries
    gif.append(char(0));    // background
    gif.append(char(0));    // aspect
    gif.append("\x00\x00\x00\xff\xff\xff", 6);
    // Image descriptor 0x2C: the frame sits at (0, 0), covers the whole screen and has no local
    // table.
    gif.append(char(0x2C));
    appendLe16(gif, 0);
    appendLe16(gif, 0);
    appendLe16(gif, uint16_t(side));
    appendLe16(gif, uint16_t(side));
    gif.append(char(0));
    // Minimum code size 2; one sub-block holding the clear and end codes.
    gif.append("\x02\x01\x2C\x00", 4);
    // 0x3B is the GIF trailer.
    gif.append(char(0x3B));
    writeFile(path, gif);
    return path;
}

QString MakeHugeJpeg(const QString& path, int side)
{
    const QString small = path + ".small.jpg";
    MakeImage(small, 16, 16);
    QFile f(small);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray jpeg = f.readAll();
    f.close();
    QFile::remove(small);
    // Walk the segments to the baseline frame header.
    qsizetype at = 2;
    // at + 9 < size keeps every byte up to at + 8 readable; the walk stops at any byte that is not
    // 0xFF.
    while (at + 9 < jpeg.size() && uint8_t(jpeg[at]) == 0xFF) {
        const uint8_t marker = uint8_t(jpeg[at + 1]);
        if (marker == 0xC0) {
            // An SOF0 segment is FF C0, a 2-byte length and a 1-byte precision, then height at +5
            // and width at +7.
            qToBigEndian(uint16_t(side), jpeg.data() + at + 5);
            qToBigEndian(uint16_t(side), jpeg.data() + at + 7);
            writeFile(path, jpeg);
            return path;
        }
        // A segment length counts its own two bytes but not the marker, hence the extra 2.
        at += 2 + qFromBigEndian<uint16_t>(jpeg.constData() + at + 2);
    }
    ADD_FAILURE() << "no baseline frame header in the small JPEG";
    return path;
}

} // namespace zr::test
