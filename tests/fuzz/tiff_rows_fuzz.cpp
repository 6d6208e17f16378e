// TiffRowReader on arbitrary bytes: the directory and every row it gives.
#include "FuzzChecks.h"
#include "tiling/sources/TiffRowReader.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace zr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader opens a path: the bytes are a file in memory.
    const int fd = memfd_create("tiff", 0);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return 0;
    }
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    if (auto reader = TiffRowReader::Open(path)) {
        FUZZ_CHECK(reader->width() >= 1 && reader->height() >= 1);
        FUZZ_CHECK(reader->colormap().empty() || reader->colormap().size() == 256 * 3);
        // Rows of a claimed giant are read only as far as the data goes.
        if (reader->width() <= (1u << 16)) {
            std::vector<uint16_t> row(size_t(reader->width()) * 4), indexes(reader->width());
            for (uint32_t y = 0; y < reader->height() && y < 4096; ++y) {
                if (!reader->next(row.data(), indexes.data())) {
                    FUZZ_CHECK(!reader->error().isEmpty());
                    FUZZ_CHECK(!reader->next(row.data()));
                    break;
                }
                if (!reader->alpha())
                    FUZZ_CHECK(row[3] == 65535);
                if (reader->grey())
                    FUZZ_CHECK(row[0] == row[1] && row[1] == row[2]);
            }
        }
    }
    close(fd);
    return 0;
}
