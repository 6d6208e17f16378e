// PngRowReader on arbitrary bytes: the header and every row it gives.
#include "FuzzChecks.h"
#include "tiling/sources/PngRowReader.h"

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
    if (auto reader = PngRowReader::Open(file)) {
        FUZZ_CHECK(reader->width() >= 1 && reader->height() >= 1);
        // Rows of a claimed giant are read only as far as the data goes.
        if (reader->width() <= (1u << 16)) {
            std::vector<uint16_t> row(size_t(reader->width()) * 4);
            for (uint32_t y = 0; y < reader->height() && y < 4096; ++y) {
                if (!reader->next(row.data())) {
                    FUZZ_CHECK(!reader->error().isEmpty());
                    FUZZ_CHECK(!reader->next(row.data()));
                    break;
                }
                if (!reader->alpha())
                    FUZZ_CHECK(row[3] == 65535);
            }
        }
    }
    std::fclose(file);
    return 0;
}
