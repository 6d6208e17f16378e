// JpegRowReader on arbitrary bytes: the header, every row it gives and
// what follows the last row.
#include "FuzzChecks.h"
#include "tiling/sources/JpegRowReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

using namespace zr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    if (auto reader = JpegRowReader::Open(file, size_t(64) << 20)) {
        FUZZ_CHECK(reader->width() >= 1 && reader->height() >= 1);
        // Rows of a claimed giant are read only as far as the data goes.
        if (reader->width() <= (1u << 16)) {
            std::vector<uint16_t> row(size_t(reader->width()) * 4);
            uint32_t y = 0;
            for (; y < reader->height() && y < 4096; ++y) {
                if (!reader->next(row.data())) {
                    FUZZ_CHECK(!reader->error().isEmpty());
                    FUZZ_CHECK(!reader->next(row.data()));
                    FUZZ_CHECK(!reader->finish());
                    break;
                }
                FUZZ_CHECK(row[3] == 65535);
            }
            // Then the data after the last row, up to the end marker.
            if (y == reader->height() && !reader->finish()) {
                FUZZ_CHECK(!reader->error().isEmpty());
                FUZZ_CHECK(!reader->finish());
            }
        }
    }
    std::fclose(file);
    return 0;
}
