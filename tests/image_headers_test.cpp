/*
 * Table-driven tests for the PNG, TIFF and JPEG header readers, which turn the first bytes of an
 * image into width, height, bit count, dpi and a gray flag, or into no result at all. Small
 * builders assemble each format byte by byte, so that each case changes one field. expectFacts
 * compares the optional result with an optional Expect, and an absent Expect means the reader must
 * refuse the input. Further tests check that the first two bytes pick the reader, and that
 * BufferSource and FileSource return only ranges lying wholly inside their data. On Linux, one
 * more test checks that a FileSource header walk reads a large file in blocks.
 */
#include "imagery/ImageHeaders.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>

namespace zr {
namespace {

// Byte writers for building image headers by hand.
void putBe16(QByteArray& b, uint32_t v)
{
    // Writes the low 16 bits, high byte first; char() keeps only the low byte of each shifted
    // value, so any higher bits of v are dropped.
    b.append(char(v >> 8)).append(char(v));
}
void putBe32(QByteArray& b, uint32_t v)
{
    // A big-endian 32-bit value is built from two 16-bit halves, the upper half first; putLe32
    // writes the same halves in the opposite order.
    putBe16(b, v >> 16);
    putBe16(b, v);
}
void putLe16(QByteArray& b, uint32_t v)
{
    b.append(char(v)).append(char(v >> 8));
}
void putLe32(QByteArray& b, uint32_t v)
{
    putLe16(b, v);
    putLe16(b, v >> 16);
}
QByteArray bytes(std::initializer_list<int> list)
{
    // Each int is truncated to one byte, so 128 to 255 arrive as their raw byte values.
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

// The facts one case should yield, with fields in the order the table rows list them.
struct Expect {
    int32_t width;
    int32_t height;
    int bits;
    int32_t dpi;
    bool gray;
};

void expectFacts(const std::optional<HeaderFacts>& facts, const std::optional<Expect>& want,
                 const char* name)
{
    SCOPED_TRACE(name);
    // ASSERT returns only from this helper, so the dereferences below run only when both sides
    // hold a value.
    ASSERT_EQ(facts.has_value(), want.has_value());
    if (!want)
        return;
    EXPECT_EQ(facts->width, want->width);
    EXPECT_EQ(facts->height, want->height);
    EXPECT_EQ(facts->bits, want->bits);
    EXPECT_EQ(facts->dpi, want->dpi);
    EXPECT_EQ(facts->gray, want->gray);
}

// ---- PNG ----

QByteArray pngChunk(const char* type, const QByteArray& data, std::optional<uint32_t> length = {})
{
    QByteArray c;
    // An explicit length changes only the declared size while the real data is still appended, so
    // a case can claim a chunk far longer than the file.
    putBe32(c, length.value_or(uint32_t(data.size())));
    c.append(type, 4).append(data);
    putBe32(c, 0); // CRC, not checked
    return c;
}

// The 13 data bytes are width, height, bit depth and colour type, followed by three zero bytes.
QByteArray ihdr(uint32_t w, uint32_t h, int depth, int colourType)
{
    QByteArray d;
    putBe32(d, w);
    putBe32(d, h);
    d.append(char(depth)).append(char(colourType)).append(3, '\0');
    return pngChunk("IHDR", d);
}

// The same density is written for both axes; the cases use unit 1 for per metre and 0 for no unit.
QByteArray phys(uint32_t perUnit, int unit)
{
    QByteArray d;
    putBe32(d, perUnit);
    putBe32(d, perUnit);
    d.append(char(unit));
    return pngChunk("pHYs", d);
}

const QByteArray kPngSig("\x89PNG\r\n\x1a\n", 8);

// With withData false, no IDAT or IEND follows, so the file ends right after the given chunks.
QByteArray png(std::initializer_list<QByteArray> chunks, bool withData = true)
{
    QByteArray b = kPngSig;
    for (const QByteArray& c : chunks)
        b += c;
    if (withData)
        b += pngChunk("IDAT", QByteArray(16, 'x')) + pngChunk("IEND", {});
    return b;
}

TEST(PngHeader, Table)
{
    // Byte 4 lies inside the eight-byte signature. For "IHDR cut short", the IHDR chunk is 25
    // bytes (4 length, 4 type, 13 data, 4 CRC), and left(14) keeps only six of its data bytes.
    QByteArray badSig = png({ihdr(10, 20, 8, 2)});
    badSig[4] = 'X';
    // Worked dpi: 2835 per metre × 0.0254 = 72.009, expected as 72; 11811 × 0.0254 = 299.999,
    // expected as 300. Colour types 2 and 6 at depth 8 expect 24 bits; types 0 and 4 expect 8 bits
    // and gray; palette expects 8 bits and not gray.
    const struct {
        const char* name;
        QByteArray file;
        std::optional<Expect> want;
    } cases[] = {
        {"rgb 8", png({ihdr(640, 480, 8, 2)}), Expect{640, 480, 24, 0, false}},
        {"rgba 8", png({ihdr(640, 480, 8, 6)}), Expect{640, 480, 24, 0, false}},
        {"gray 8", png({ihdr(100, 50, 8, 0)}), Expect{100, 50, 8, 0, true}},
        {"gray alpha 8", png({ihdr(100, 50, 8, 4)}), Expect{100, 50, 8, 0, true}},
        {"palette 8", png({ihdr(100, 50, 8, 3)}), Expect{100, 50, 8, 0, false}},
        // The colour type counts only at 8 bits.
        {"rgb 16", png({ihdr(100, 50, 16, 2)}), Expect{100, 50, 16, 0, false}},
        {"gray 16", png({ihdr(100, 50, 16, 0)}), Expect{100, 50, 16, 0, false}},
        {"pHYs 2835 per metre", png({ihdr(10, 20, 8, 2), phys(2835, 1)}),
         Expect{10, 20, 24, 72, false}},
        {"pHYs 11811 per metre", png({ihdr(10, 20, 8, 2), phys(11811, 1)}),
         Expect{10, 20, 24, 300, false}},
        {"pHYs without unit", png({ihdr(10, 20, 8, 2), phys(2835, 0)}),
         Expect{10, 20, 24, 0, false}},
        {"other chunks skipped", png({ihdr(10, 20, 8, 2), pngChunk("tEXt", "Comment\0hi"),
                                      phys(2835, 1)}),
         Expect{10, 20, 24, 72, false}},
        {"pHYs after IDAT not read",
         png({ihdr(10, 20, 8, 2), pngChunk("IDAT", "zz"), phys(2835, 1)}),
         Expect{10, 20, 24, 0, false}},
        {"largest side", png({ihdr(32767, 1, 8, 2)}), Expect{32767, 1, 24, 0, false}},
        {"bad signature", badSig, std::nullopt},
        {"side over 32767", png({ihdr(32768, 10, 8, 2)}), std::nullopt},
        {"zero side", png({ihdr(0, 10, 8, 2)}), std::nullopt},
        {"absurd chunk length",
         png({ihdr(10, 20, 8, 2), pngChunk("tEXt", "abc", 0x7ffffff0u)}), std::nullopt},
        {"chunk length over 2^31", png({pngChunk("tEXt", "abc", 0xfffffff0u)}), std::nullopt},
        {"IHDR cut short", kPngSig + ihdr(10, 20, 8, 2).left(14), std::nullopt},
        {"IHDR length too small", png({pngChunk("IHDR", QByteArray(4, '\1'))}), std::nullopt},
        {"ends before image data", png({ihdr(10, 20, 8, 2)}, false), std::nullopt},
        {"no IHDR", png({phys(2835, 1)}), std::nullopt},
        {"signature only", kPngSig, std::nullopt},
    };
    for (const auto& c : cases)
        expectFacts(GetHeaderPNG(BufferSource(c.file)), c.want, c.name);
}

// ---- TIFF ----

struct TiffEntry {
    uint16_t tag;
    // The value is written raw into the four-byte value field, even for the SHORT and BYTE entries
    // that use fewer bytes.
    uint32_t value;
    uint16_t type = 4; // LONG
    uint32_t count = 1;
};

// "II", 42, IFD right after the header, rational data after the IFD.
QByteArray tiff(std::vector<TiffEntry> entries, std::optional<std::pair<uint32_t, uint32_t>> xres,
                std::optional<uint32_t> ifdOffset = {})
{
    // "II" marks little-endian order, followed by the 42 magic number.
    QByteArray b = bytes({73, 73, 42, 0});
    const uint32_t ifd = 8;
    // An override changes only this pointer, while the IFD is still written at offset 8, so the
    // pointer can lead past the end of the file.
    putLe32(b, ifdOffset.value_or(ifd));
    // Header 8, entry count 2, 12 per entry, then 4 for the next-IFD pointer; one extra entry is
    // counted to leave room for the resolution entry appended below. Three entries give 8 + 2 + 48
    // + 4 = 62; without xres those 12 bytes stay zero padding.
    const uint32_t rationalAt = ifd + 2 + uint32_t(entries.size() + 1) * 12 + 4;
    if (xres)
        entries.push_back({282, rationalAt, 5});
    putLe16(b, uint32_t(entries.size()));
    for (const TiffEntry& e : entries) {
        putLe16(b, e.tag);
        putLe16(b, e.type);
        putLe32(b, e.count);
        putLe32(b, e.value);
    }
    putLe32(b, 0); // next IFD
    // Zero-fills any gap so the rational lands exactly at the offset the entry holds.
    while (uint32_t(b.size()) < rationalAt)
        b.append('\0');
    if (xres) {
        putLe32(b, xres->first);
        putLe32(b, xres->second);
    }
    b.append(QByteArray(32, '\0')); // stands for the strips
    return b;
}

// Worked short reads: 0xabcd0280 is stored as bytes 80 02 cd ab, and the first two give 0x0280 =
// 640 while the rest is ignored; 0x08c8 as a BYTE gives its first byte, 0xc8 = 200.
TEST(TiffHeader, Table)
{
    // Only the byte-order mark changes; the body stays little-endian.
    QByteArray bigEndian = tiff({{256, 100}, {257, 50}}, {});
    bigEndian[0] = 'M';
    bigEndian[1] = 'M';
    QByteArray badMagic = tiff({{256, 100}, {257, 50}}, {});
    badMagic[2] = 43;
    // Byte 8 is the low byte of the entry count at the IFD. Setting it to 0xff makes 255 entries,
    // which need 3060 bytes.
    QByteArray manyEntries = tiff({{256, 100}, {257, 50}}, {});
    manyEntries[8] = char(0xff); // entry count far beyond the file
    // The rational occupies the last 8 bytes before the 32 strip bytes, so chopping 36 leaves the
    // numerator but not the denominator.
    QByteArray cutRational = tiff({{256, 100}, {257, 50}, {296, 2}}, std::pair{300u, 1u});
    cutRational.chop(32 + 4); // the strips and the denominator
    // Worked dpi: 601/2 = 300.5 expects 300, and 603/2 = 301.5 expects 302, so ties go to the even
    // value. The centimetre cases expect 118 × 2.54 = 299.72 as 299, and 72 × 2.54 = 182.88 as 182
    // when the unit tag is absent. Every TIFF case expects 1 bit.
    const struct {
        const char* name;
        QByteArray file;
        std::optional<Expect> want;
    } cases[] = {
        {"inch 300/1", tiff({{256, 640}, {257, 480}, {296, 2}}, std::pair{300u, 1u}),
         Expect{640, 480, 1, 300, false}},
        {"inch halves to even down", tiff({{256, 10}, {257, 10}, {296, 2}}, std::pair{601u, 2u}),
         Expect{10, 10, 1, 300, false}},
        {"inch halves to even up", tiff({{256, 10}, {257, 10}, {296, 2}}, std::pair{603u, 2u}),
         Expect{10, 10, 1, 302, false}},
        {"centimetre 118/1", tiff({{256, 10}, {257, 10}, {296, 3}}, std::pair{118u, 1u}),
         Expect{10, 10, 1, 299, false}},
        {"no unit tag 72/1", tiff({{256, 10}, {257, 10}}, std::pair{72u, 1u}),
         Expect{10, 10, 1, 182, false}},
        {"no resolution", tiff({{256, 10}, {257, 20}}, {}), Expect{10, 20, 1, 0, false}},
        {"zero denominator", tiff({{256, 10}, {257, 20}, {296, 2}}, std::pair{300u, 0u}),
         Expect{10, 20, 1, 0, false}},
        {"other tags skipped", tiff({{254, 0}, {256, 7}, {258, 8}, {257, 9}, {259, 1}}, {}),
         Expect{7, 9, 1, 0, false}},
        // Type and count as the format defines them: a short or a byte fills
        // the first bytes of the value field, whatever follows it.
        {"SHORT sides", tiff({{256, 0xabcd0280, 3}, {257, 0x000001e0, 3}}, {}), Expect{640, 480, 1, 0, false}},
        {"BYTE side", tiff({{256, 0x08c8, 1}, {257, 10, 3}}, {}), Expect{200, 10, 1, 0, false}},
        {"SHORT unit", tiff({{256, 10}, {257, 10}, {296, 0x77770002, 3}}, std::pair{300u, 1u}),
         Expect{10, 10, 1, 300, false}},
        // The first of a repeated tag counts.
        {"width given twice", tiff({{256, 1024}, {256, 2048}, {257, 10}}, {}), Expect{1024, 10, 1, 0, false}},
        {"unit given twice", tiff({{256, 10}, {257, 10}, {296, 2, 3}, {296, 3, 3}}, std::pair{300u, 1u}),
         Expect{10, 10, 1, 300, false}},
        // A resolution that is no rational is unknown; the size still stands.
        {"resolution as LONG", tiff({{256, 10}, {257, 10}, {296, 2}, {282, 300}}, {}),
         Expect{10, 10, 1, 0, false}},
        // A size of any other type or count is doubtful: no size rather than a wrong one.
        {"width of two values", tiff({{256, 100, 3, 2}, {257, 10}}, {}), std::nullopt},
        {"width as ASCII", tiff({{256, 0x00303031, 2, 4}, {257, 10}}, {}), std::nullopt},
        {"width as signed", tiff({{256, 100, 9}, {257, 10}}, {}), std::nullopt},
        {"height as rational", tiff({{256, 100}, {257, 8, 5}}, {}), std::nullopt},
        {"big-endian", bigEndian, std::nullopt},
        {"magic not 42", badMagic, std::nullopt},
        {"IFD past the end", tiff({{256, 10}, {257, 20}}, {}, 100000u), std::nullopt},
        {"entries past the end", manyEntries, std::nullopt},
        {"resolution past the end", cutRational, std::nullopt},
        {"side over 32767", tiff({{256, 40000}, {257, 20}}, {}), std::nullopt},
        {"no height", tiff({{256, 10}}, {}), std::nullopt},
        {"header only", bytes({73, 73, 42, 0, 8, 0}), std::nullopt},
    };
    for (const auto& c : cases)
        expectFacts(GetHeaderTIF(BufferSource(c.file)), c.want, c.name);
}

// ---- JPEG ----

QByteArray segment(int marker, const QByteArray& data)
{
    // Two marker bytes, then a big-endian length that counts itself, so data.size() + 2.
    QByteArray s = bytes({255, marker});
    putBe16(s, uint32_t(data.size() + 2));
    return s + data;
}

QByteArray jfif(int unit, uint32_t density)
{
    // Identifier with its zero byte, version 1.2, unit, X and Y density, then a zero thumbnail
    // size.
    QByteArray d("JFIF\0", 5);
    d.append(char(1)).append(char(2)).append(char(unit));
    putBe16(d, density);
    putBe16(d, density);
    d.append(2, '\0');
    return segment(0xe0, d);
}

QByteArray frame(int marker, uint32_t w, uint32_t h, int components)
{
    QByteArray d;
    // Precision 8, then height before width; each component gets an id, sampling 0x11 and table 0.
    d.append(char(8));
    putBe16(d, h);
    putBe16(d, w);
    d.append(char(components));
    for (int i = 0; i < components; ++i)
        d.append(char(i + 1)).append(char(0x11)).append(char(0));
    return segment(marker, d);
}

QByteArray jpeg(std::initializer_list<QByteArray> segments, bool withScan = true)
{
    // The start-of-image marker opens every built file.
    QByteArray b = bytes({255, 216});
    for (const QByteArray& s : segments)
        b += s;
    if (withScan)
        b += segment(0xda, bytes({1, 1, 0, 0, 63, 0})) + bytes({0x12, 0x34, 0xff, 0x00, 0x56})
            + bytes({255, 0xd9});
    return b;
}

TEST(JpegHeader, Table)
{
    // An APP1 Exif segment with a little-endian TIFF header and filler, and no JFIF, which cases
    // expect as dpi 1.
    const QByteArray exif = segment(0xe1, QByteArray("Exif\0\0II*\0", 10) + QByteArray(40, '\7'));
    // Huffman tables share the SOF marker range; their bytes are no frame.
    const QByteArray dht = segment(0xc4, bytes({0, 0x7f, 0xff, 0x7f, 0xff, 3, 0, 0}));
    // Layout: 2 bytes start-of-image, 18 for JFIF (marker 2, length 2, data 14), then 19 for the
    // frame (marker 2, length 2, data 15); the truncation cases cut at these offsets.
    const QByteArray full = jpeg({jfif(1, 300), frame(0xc0, 64, 32, 3)});
    // 2 + 18 + 6 stops six bytes into the frame, and 2 + 10 stops inside JFIF. 2 + 19 + 20 keeps
    // the whole frame plus part of the Exif segment and still expects nothing. 118 per centimetre
    // expects 300. All cases expect 24 bits, and one component expects gray.
    const struct {
        const char* name;
        QByteArray file;
        std::optional<Expect> want;
    } cases[] = {
        {"JFIF 300 dpi", full, Expect{64, 32, 24, 300, false}},
        {"JFIF dots per centimetre", jpeg({jfif(2, 118), frame(0xc0, 64, 32, 3)}),
         Expect{64, 32, 24, 300, false}},
        {"JFIF without unit", jpeg({jfif(0, 1), frame(0xc0, 64, 32, 3)}),
         Expect{64, 32, 24, 1, false}},
        {"Exif only", jpeg({exif, frame(0xc0, 800, 600, 3)}), Expect{800, 600, 24, 1, false}},
        {"gray", jpeg({jfif(1, 72), frame(0xc0, 64, 32, 1)}), Expect{64, 32, 24, 72, true}},
        {"progressive", jpeg({jfif(1, 72), frame(0xc2, 1500, 1000, 3)}),
         Expect{1500, 1000, 24, 72, false}},
        {"extended", jpeg({frame(0xc1, 20, 10, 3)}), Expect{20, 10, 24, 1, false}},
        {"lossless", jpeg({frame(0xc3, 20, 10, 1)}), Expect{20, 10, 24, 1, true}},
        {"arithmetic progressive", jpeg({frame(0xca, 20, 10, 3)}), Expect{20, 10, 24, 1, false}},
        {"tables before the frame", jpeg({dht, frame(0xc0, 20, 10, 3), dht}),
         Expect{20, 10, 24, 1, false}},
        {"fill bytes and restart markers", jpeg({bytes({255, 255}), frame(0xc0, 20, 10, 3),
                                                 bytes({255, 0xd0})}),
         Expect{20, 10, 24, 1, false}},
        {"no frame", jpeg({jfif(1, 72)}), std::nullopt},
        {"truncated in the frame", full.left(2 + 18 + 6), std::nullopt},
        {"truncated before the frame", full.left(2 + 10), std::nullopt},
        {"truncated after the frame", jpeg({frame(0xc0, 20, 10, 3), exif}).left(2 + 19 + 20),
         std::nullopt},
        {"segment length below 2", jpeg({bytes({255, 0xe1, 0, 1}), frame(0xc0, 20, 10, 3)}),
         std::nullopt},
        {"side over 32767", jpeg({frame(0xc0, 40000, 10, 3)}), std::nullopt},
        {"height given later (zero)", jpeg({frame(0xc0, 20, 0, 3)}), std::nullopt},
        {"not a JPEG", bytes({255, 217, 0, 0}), std::nullopt},
        {"a long run of fill bytes", jpeg({QByteArray(100000, char(0xff)) + frame(0xc0, 20, 10, 3).mid(1)}),
         Expect{20, 10, 24, 1, false}},
        {"fill bytes to the end", bytes({255, 216}) + QByteArray(100000, char(0xff)), std::nullopt},
    };
    for (const auto& c : cases)
        expectFacts(GetHeaderJPG(BufferSource(c.file)), c.want, c.name);
}

TEST(ImageHeader, FirstTwoBytesPickTheReader)
{
    const QByteArray pngFile = png({ihdr(3, 4, 8, 0)});
    const QByteArray jpegFile = jpeg({frame(0xc0, 5, 6, 3)});
    const QByteArray tiffFile = tiff({{256, 7}, {257, 8}}, {});
    EXPECT_EQ(HeaderKindOf(BufferSource(pngFile)), HeaderKind::Png);
    EXPECT_EQ(HeaderKindOf(BufferSource(jpegFile)), HeaderKind::Jpeg);
    EXPECT_EQ(HeaderKindOf(BufferSource(tiffFile)), HeaderKind::Tiff);
    EXPECT_EQ(HeaderKindOf(BufferSource(QByteArray("BM\0\0\0\0", 6))), HeaderKind::None);
    EXPECT_EQ(HeaderKindOf(BufferSource(QByteArray("I"))), HeaderKind::None);

    // ReadImageHeader is expected to hand each input to the matching reader; unknown or empty
    // input gives no facts.
    EXPECT_EQ(ReadImageHeader(BufferSource(pngFile))->width, 3);
    EXPECT_EQ(ReadImageHeader(BufferSource(jpegFile))->width, 5);
    EXPECT_EQ(ReadImageHeader(BufferSource(tiffFile))->width, 7);
    EXPECT_FALSE(ReadImageHeader(BufferSource(QByteArray("BM\0\0\0\0", 6))));
    EXPECT_FALSE(ReadImageHeader(BufferSource(QByteArray())));
}

TEST(ByteSource, ReadsOnlyWhatIsThere)
{
    // A read gives bytes only when the whole range lies inside the data. A zero-length read at the
    // end is empty but present, while one past the end, a negative offset or a 2^40 length gives
    // nothing.
    const BufferSource source(QByteArray("abcdef"));
    EXPECT_EQ(*source.read(2, 3), QByteArray("cde"));
    EXPECT_EQ(*source.read(6, 0), QByteArray());
    EXPECT_FALSE(source.read(4, 3));
    EXPECT_FALSE(source.read(7, 0));
    EXPECT_FALSE(source.read(-1, 2));
    EXPECT_FALSE(source.read(1, int64_t(1) << 40));
}

// Read system calls of this process so far (Linux).
int64_t ReadCalls()
{
    // The syscr line counts read system calls; -1 when the file cannot be opened or lacks the
    // line, which makes the test skip.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// A file of megabytes of fill bytes is walked once, a block at a time: the
// system calls grow with the file's blocks, not with its bytes.
TEST(FileSource, AHeaderWalkReadsTheFileInBlocks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fill.jpg"));
    // 8 << 20 = 8 MiB of 0xff fill bytes between start-of-image and the frame.
    const int64_t size = 8 << 20;
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // mid(1) drops the frame's own leading 0xff, so the fill run runs straight into the C0
        // marker byte.
        f.write(bytes({255, 216}) + QByteArray(size, char(0xff)) + frame(0xc0, 30, 20, 3).mid(1)
                + bytes({255, 0xd9}));
    }
    if (ReadCalls() < 0)
        GTEST_SKIP() << "no /proc/self/io";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The count brackets only ReadImageHeader, so writing the file and the skip check stay outside
    // the difference.
    const int64_t before = ReadCalls();
    const auto facts = ReadImageHeader(FileSource(file));
    const int64_t calls = ReadCalls() - before;
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->width, 30);
    EXPECT_EQ(facts->height, 20);
    // 128 windows of 64 KiB, and room for whatever else the process reads.
    EXPECT_LT(calls, 1000);
}

TEST(FileSource, ReadsOnlyWhatIsThereAcrossItsWindows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bytes.bin"));
    QByteArray all;
    // char(i * 7) keeps the low byte, so neighbouring bytes differ and the pattern repeats every
    // 256 bytes.
    for (int i = 0; i < 200000; ++i)
        all.append(char(i * 7));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(all);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const FileSource source(file);
    EXPECT_EQ(source.size(), all.size());
    // Ranges straddle 65536, span several blocks, end exactly at 200000, start on 65536, and then
    // return to the start after later reads.
    const std::pair<int64_t, int64_t> reads[] = {{0, 4}, {65534, 4}, {10, 100000}, {199990, 10}, {65536, 1}, {5, 3}};
    for (const auto& [offset, length] : reads)
        EXPECT_EQ(*source.read(offset, length), all.mid(offset, length)) << offset << "+" << length;
    // One byte past the end makes the whole read fail, not a shortened one.
    EXPECT_FALSE(source.read(199990, 11));
    EXPECT_FALSE(source.read(-1, 2));
    // A zero-length read at exactly the file size is present and empty.
    EXPECT_EQ(*source.read(200000, 0), QByteArray());
}

} // namespace
} // namespace zr
