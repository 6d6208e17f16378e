/*
 * Reads width, height, bit depth, resolution and grayness from the first bytes of PNG,
 * little-endian TIFF and JPEG files without decoding pixels. Every read goes through a ByteSource,
 * which yields exactly the bytes asked for or nullopt, so each reader treats a truncated file as
 * one it cannot size. HeaderKindOf picks a reader from the first two bytes, and ReadImageHeader
 * dispatches to it. Resolutions pass through dpiValue, so a value out of range becomes 0.
 */
#include "ImageHeaders.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <limits>

namespace zr {

std::optional<QByteArray> BufferSource::read(int64_t offset, int64_t length) const
{
    // Comparing length with size minus offset, rather than offset plus length with size, keeps
    // huge requests from overflowing; a zero length at the very end gives an empty array.
    if (offset < 0 || length < 0 || offset > size() || length > size() - offset)
        return std::nullopt;
    return bytes_.mid(qsizetype(offset), qsizetype(length));
}

FileSource::FileSource(QFile& file)
    : file_(file), size_(file.size())
{
}

std::optional<QByteArray> FileSource::read(int64_t offset, int64_t length) const
{
    if (offset < 0 || length < 0 || offset > size_ || length > size_ - offset)
        return std::nullopt;
    // A request is served from the current window only when it lies wholly inside it; a
    // windowStart_ of -1 means no window is held.
    const bool inWindow = windowStart_ >= 0 && offset >= windowStart_
        && offset + length <= windowStart_ + int64_t(window_.size());
    if (!inWindow) {
        constexpr int64_t kWindow = 64 * 1024;
        // The window is marked empty before seeking, so a failed seek or a short read leaves no
        // stale window for the next call.
        windowStart_ = -1;
        if (!file_.seek(offset))
            return std::nullopt;
        // Loads at least 64 KiB, or the whole request if that is longer, but never past the end:
        // read(100, 8) on a 1 MiB file loads bytes 100 to 65635, and a following read(108, 8) is
        // served from that window.
        window_ = file_.read(std::min(std::max(length, kWindow), size_ - offset));
        if (int64_t(window_.size()) < length)
            return std::nullopt;
        windowStart_ = offset;
    }
    return window_.mid(qsizetype(offset - windowStart_), qsizetype(length));
}

namespace {

uint32_t byteAt(const QByteArray& b, int i)
{
    // Going through uint8_t makes a byte of 0x80 or more read as 128 to 255, rather than as a
    // negative char widened.
    return uint8_t(b[i]);
}

uint32_t be16(const QByteArray& b, int i)
{
    return byteAt(b, i) << 8 | byteAt(b, i + 1);
}

uint32_t be32(const QByteArray& b, int i)
{
    return be16(b, i) << 16 | be16(b, i + 2);
}

uint32_t le16(const QByteArray& b, int i)
{
    return byteAt(b, i) | byteAt(b, i + 1) << 8;
}

uint32_t le32(const QByteArray& b, int i)
{
    return le16(b, i) | le16(b, i + 2) << 16;
}

// A resolution as a whole number; values that cannot be one count as unknown.
int32_t dpiValue(double value)
{
    if (!std::isfinite(value) || value < 0 || value > std::numeric_limits<int32_t>::max())
        return 0;
    return int32_t(value);
}

// Nearest whole number, halves to even (the default rounding mode).
double roundHalfEven(double value)
{
    // nearbyint follows the current rounding mode, which by default sends 2.5 to 2 and 3.5 to 4.
    return std::nearbyint(value);
}

bool sideFits(uint32_t side)
{
    return side > 0 && side <= uint32_t(kMaxHeaderSide);
}

bool startsWith(const ByteSource& source, const QByteArray& signature)
{
    const auto head = source.read(0, signature.size());
    return head && *head == signature;
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

} // namespace

HeaderKind HeaderKindOf(const ByteSource& source)
{
    const auto head = source.read(0, 2);
    if (!head)
        return HeaderKind::None;
    const uint32_t a = byteAt(*head, 0);
    const uint32_t b = byteAt(*head, 1);
    // These are the first two bytes of the signatures the readers check: "II" for TIFF, 0xFF 0xD8
    // for JPEG and 0x89 'P' for PNG. A big-endian "MM" TIFF gets None.
    if (a == 73 && b == 73)
        return HeaderKind::Tiff;
    if (a == 255 && b == 216)
        return HeaderKind::Jpeg;
    if (a == 137 && b == 80)
        return HeaderKind::Png;
    return HeaderKind::None;
}

std::optional<HeaderFacts> GetHeaderPNG(const ByteSource& source)
{
    if (!startsWith(source, kPngSignature))
        return std::nullopt;

    HeaderFacts facts;
    bool sized = false;
    // Chunks start after the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, the
    // data and a 4-byte CRC.
    int64_t pos = 8;
    for (;;) {
        const auto head = source.read(pos, 8);
        if (!head)
            return std::nullopt; // the file ends before the image data
        const uint32_t length = be32(*head, 0);
        if (length > 0x7fffffffu)
            return std::nullopt;
        const QByteArray type = head->mid(4, 4);
        // The walk stops at the image data or at the end chunk; chunks after them are never read.
        if (type == "IDAT" || type == "IEND")
            break;
        // Data and CRC must be there before the walk may step over them.
        if (int64_t(length) + 4 > source.size() - pos - 8)
            return std::nullopt;
        if (type == "IHDR") {
            // IHDR data holds width (bytes 0-3), height (4-7), bit depth (8) and colour type (9);
            // fewer than 10 bytes cannot size the image.
            if (length < 10)
                return std::nullopt;
            const auto data = source.read(pos + 8, 10);
            if (!data)
                return std::nullopt;
            const uint32_t width = be32(*data, 0);
            const uint32_t height = be32(*data, 4);
            if (!sideFits(width) || !sideFits(height))
                return std::nullopt;
            facts.width = int32_t(width);
            facts.height = int32_t(height);
            facts.bits = uint8_t(byteAt(*data, 8));
            // Only 8-bit images are classified further: colour types 0 and 4 are gray, while 2 and
            // 6 both report 24 bits, alpha or not. Other depths keep the bit depth as read.
            if (facts.bits == 8) {
                const uint32_t colourType = byteAt(*data, 9);
                if (colourType == 0 || colourType == 4)
                    facts.gray = true;
                if (colourType == 2 || colourType == 6)
                    facts.bits = 24;
            }
            sized = true;
        } else if (type == "pHYs" && length >= 9) {
            const auto data = source.read(pos + 8, 9);
            if (!data)
                return std::nullopt;
            // pHYs data holds X pixels per unit (bytes 0-3) and a unit byte (8), where unit 1 is
            // the metre: 11811 times 0.0254 is 299.9994, which rounds to 300 dpi. Any other unit
            // leaves dpi at 0.
            if (byteAt(*data, 8) == 1)
                facts.dpi = dpiValue(roundHalfEven(be32(*data, 0) * 0.0254));
        }
        // A 13-byte IHDR at offset 8 moves pos to 33, where the next chunk's header starts.
        pos += 8 + int64_t(length) + 4;
    }
    if (!sized)
        return std::nullopt;
    return facts;
}

bool PngHeaderChunksFit(const ByteSource& source)
{
    // Performs the same chunk walk and checks as GetHeaderPNG, but reads only the chunk headers
    // and never the chunk data.
    if (!startsWith(source, kPngSignature))
        return false;
    for (int64_t pos = 8;;) {
        const auto head = source.read(pos, 8);
        if (!head)
            return false;
        const uint32_t length = be32(*head, 0);
        if (length > 0x7fffffffu)
            return false;
        const QByteArray type = head->mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            return true;
        if (int64_t(length) + 4 > source.size() - pos - 8)
            return false;
        pos += 8 + int64_t(length) + 4;
    }
}

namespace {

// TIFF field types the size and resolution tags use.
constexpr uint32_t kTiffByte = 1, kTiffShort = 3, kTiffLong = 4, kTiffRational = 5;

// One 12-byte IFD entry: tag and type are 2 bytes each and count is 4 bytes, followed by the 4
// value bytes at at + 8.
struct TiffEntry {
    uint32_t tag, type, count;
    int at; // of the entry in the IFD bytes
};

// A single unsigned whole number as TIFF stores it: left-justified in the
// entry's four value bytes. nullopt for any other type or count, which
// readers of the format take differently.
std::optional<uint32_t> tiffWhole(const QByteArray& ifd, const TiffEntry& e)
{
    if (e.count != 1)
        return std::nullopt;
    switch (e.type) {
    case kTiffByte: return byteAt(ifd, e.at + 8);
    case kTiffShort: return le16(ifd, e.at + 8);
    case kTiffLong: return le32(ifd, e.at + 8);
    default: return std::nullopt;
    }
}

} // namespace

std::optional<HeaderFacts> GetHeaderTIF(const ByteSource& source)
{
    const auto head = source.read(0, 8);
    // Checks "II" and the low byte of 42 only; the IFD offset is the 4 bytes that follow.
    if (!head || byteAt(*head, 0) != 73 || byteAt(*head, 1) != 73 || byteAt(*head, 2) != 42)
        return std::nullopt;
    const int64_t ifd = le32(*head, 4);
    const auto countBytes = source.read(ifd, 2);
    if (!countBytes)
        return std::nullopt;
    const int count = int(le16(*countBytes, 0));
    const auto entries = source.read(ifd + 2, int64_t(count) * 12);
    if (!entries)
        return std::nullopt;

    // A tag given twice counts once, as first given.
    std::optional<TiffEntry> width, height, resolution, unit;
    for (int i = 0; i < count; ++i) {
        const int at = i * 12;
        const TiffEntry e{le16(*entries, at), le16(*entries, at + 2), le32(*entries, at + 4), at};
        // Tags 256 and 257 give width and height, 282 the X resolution and 296 its unit; all other
        // tags are passed over.
        std::optional<TiffEntry>* slot = e.tag == 256 ? &width
            : e.tag == 257                            ? &height
            : e.tag == 282                            ? &resolution
            : e.tag == 296                            ? &unit
                                                      : nullptr;
        if (slot && !*slot)
            *slot = e;
    }
    if (!width || !height)
        return std::nullopt;
    // A size of a type or count the format does not give it is doubtful: no
    // size rather than a wrong one.
    const auto w = tiffWhole(*entries, *width);
    const auto h = tiffWhole(*entries, *height);
    if (!w || !h || !sideFits(*w) || !sideFits(*h))
        return std::nullopt;

    HeaderFacts facts;
    facts.width = int32_t(*w);
    facts.height = int32_t(*h);
    double xres = 0;
    // A RATIONAL's value field holds the offset of a 4-byte numerator and a 4-byte denominator, so
    // 300/1 gives 300. Any other type or count leaves xres at 0.
    if (resolution && resolution->type == kTiffRational && resolution->count == 1) {
        const auto rational = source.read(le32(*entries, resolution->at + 8), 8);
        if (!rational)
            return std::nullopt;
        const uint32_t denominator = le32(*rational, 4);
        // A zero denominator says nothing about the resolution.
        xres = denominator == 0 ? 0.0 : double(le32(*rational, 0)) / denominator;
    }
    const uint32_t unitValue = unit ? tiffWhole(*entries, *unit).value_or(0) : 0;
    // Unit 2 takes xres as dots per inch, rounded half to even. Any other unit, or none,
    // multiplies xres by 2.54 and rounds down, so 118 becomes 299. No resolution gives 0.
    facts.dpi = unitValue == 2 ? dpiValue(roundHalfEven(xres)) : dpiValue(std::floor(xres * 2.54));
    // Bits is set to 1 here whatever samples the file holds.
    facts.bits = 1;
    return facts;
}

namespace {

bool isStartOfFrame(uint32_t marker)
{
    // C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) share the range.
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8
        && marker != 0xcc;
}

bool standsAlone(uint32_t marker)
{
    // These markers carry no length field, so each one is stepped over as just its two bytes.
    return marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8);
}

// The offset of the first byte from pos on that is not 0xFF; nullopt when
// the file ends first.
std::optional<int64_t> afterFill(const ByteSource& source, int64_t pos)
{
    constexpr int64_t kBlock = 4096;
    while (pos < source.size()) {
        const auto block = source.read(pos, std::min(kBlock, source.size() - pos));
        if (!block)
            return std::nullopt;
        for (const char c : *block) {
            if (uint8_t(c) != 0xff)
                return pos;
            ++pos;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<HeaderFacts> GetHeaderJPG(const ByteSource& source)
{
    if (!startsWith(source, QByteArray("\xff\xd8", 2)))
        return std::nullopt;

    HeaderFacts facts;
    bool sized = false;
    // Each turn expects 0xFF and a marker code at pos. Any other byte ends the walk, and the
    // result then depends on whether a frame was already seen.
    int64_t pos = 2;
    for (;;) {
        const auto markerBytes = source.read(pos, 2);
        if (!markerBytes)
            return std::nullopt; // the file ends inside the header
        if (byteAt(*markerBytes, 0) != 255)
            break;
        const uint32_t marker = byteAt(*markerBytes, 1);
        if (marker == 0xff) {
            // Fill bytes before a marker, stepped over a block at a time: the
            // marker's own 0xFF is the last of the run.
            const auto next = afterFill(source, pos + 1);
            if (!next)
                return std::nullopt;
            // For example, with FF FF FF C0 at offset 10, afterFill(11) gives 13 and pos becomes
            // 12, so the next turn reads FF C0 there.
            pos = *next - 1;
            continue;
        }
        if (standsAlone(marker)) {
            pos += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda) // end of image, start of scan
            break;
        const auto lengthBytes = source.read(pos + 2, 2);
        if (!lengthBytes)
            return std::nullopt;
        const int64_t length = be16(*lengthBytes, 0);
        // The length counts its own two bytes, so a value under 2 is invalid, and pos moves by 2 +
        // length past the marker.
        if (length < 2)
            return std::nullopt;
        const auto data = source.read(pos + 4, length - 2);
        if (!data)
            return std::nullopt;
        // In JFIF APP0, the unit (byte 7) and X density (8-9) follow "JFIF\0" and two version
        // bytes. Unit 1 is per inch; unit 2 is per centimetre, so 118 gives 299.72 and rounds to
        // 300. Unit 0 leaves dpi unset.
        if (marker == 0xe0 && data->size() >= 10 && data->startsWith(QByteArray("JFIF\0", 5))) {
            const uint32_t density = be16(*data, 8);
            const uint32_t densityUnit = byteAt(*data, 7);
            if (densityUnit == 1)
                facts.dpi = int32_t(density);
            else if (densityUnit == 2)
                facts.dpi = dpiValue(roundHalfEven(density * 2.54));
        } else if (isStartOfFrame(marker)) {
            // Frame data holds precision (0), height (1-2), width (3-4) and component count (5),
            // and one component means gray. A later frame marker overwrites an earlier one's size.
            if (data->size() < 6)
                return std::nullopt;
            const uint32_t height = be16(*data, 1);
            const uint32_t width = be16(*data, 3);
            if (!sideFits(width) || !sideFits(height))
                return std::nullopt;
            facts.height = int32_t(height);
            facts.width = int32_t(width);
            facts.gray = byteAt(*data, 5) == 1;
            sized = true;
        }
        pos += 2 + length;
    }
    if (!sized)
        return std::nullopt;
    // A missing or zero density reports 1 dpi, and JPEG bits are 24 whether the image is gray or
    // not.
    if (facts.dpi == 0)
        facts.dpi = 1;
    facts.bits = 24;
    return facts;
}

std::optional<HeaderFacts> ReadImageHeader(const ByteSource& source)
{
    switch (HeaderKindOf(source)) {
    case HeaderKind::Tiff: return GetHeaderTIF(source);
    case HeaderKind::Jpeg: return GetHeaderJPG(source);
    case HeaderKind::Png: return GetHeaderPNG(source);
    case HeaderKind::None: break;
    }
    return std::nullopt;
}

} // namespace zr
