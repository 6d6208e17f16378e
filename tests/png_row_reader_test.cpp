// The PNG row reader on claimed sizes and data cut short: a header that
// claims more than the engine takes is refused before any row buffer is
// sized for it, and missing rows are an error that stays.
#include "support/HugeImages.h"
#include "tiling/sources/PngRowReader.h"

#include <QByteArray>
#include <cstdio>
#include <gtest/gtest.h>

namespace zr {
namespace {

// A signature, an IHDR for 8-bit colour of the given type, and an IDAT that
// holds only the start of its compressed stream.
QByteArray Header(uint32_t width, uint32_t height, uint8_t colourType)
{
    const QByteArray ihdr = test::Be32(width) + test::Be32(height) + char(8) + char(colourType) + QByteArray(3, '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + test::PngChunk("IHDR", ihdr)
        + test::PngChunk("IDAT", QByteArray("\x78\x9c", 2));
}

TEST(PngRowReader, ClaimedSizesAndMissingRows)
{
    const struct {
        const char* name;
        uint32_t width, height;
        uint8_t colourType; // 2 RGB, 6 RGBA, 3 palette
        bool opens;
    } cases[] = {
        {"widest the engine takes", 256000, 1, 2, true},
        {"tallest the engine takes", 1, 256000, 6, true},
        {"one wider", 256001, 1, 2, false},
        {"one taller", 1, 256001, 2, false},
        {"giant claim", 100000000, 100000000, 2, false},
        {"palette: read by ImageMagick", 16, 16, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = Header(c.width, c.height, c.colourType);
        FILE* file = fmemopen(bytes.data(), size_t(bytes.size()), "rb");
        ASSERT_NE(file, nullptr);
        const auto reader = PngRowReader::Open(file);
        EXPECT_EQ(bool(reader), c.opens);
        if (reader) {
            EXPECT_EQ(reader->width(), c.width);
            EXPECT_EQ(reader->height(), c.height);
            EXPECT_EQ(reader->alpha(), c.colourType == 6);
            // The data ends before the first row: it fails, and so does every later one.
            std::vector<uint16_t> row(size_t(c.width) * 4);
            EXPECT_FALSE(reader->next(row.data()));
            EXPECT_FALSE(reader->error().isEmpty());
            EXPECT_FALSE(reader->next(row.data()));
        }
        std::fclose(file);
    }
}

} // namespace
} // namespace zr
