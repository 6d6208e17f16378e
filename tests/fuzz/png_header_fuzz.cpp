// GetHeaderPNG and the chunk walk before ImageMagick's ping on arbitrary bytes.
#include "FuzzChecks.h"
#include "imagery/ImageHeaders.h"

#include <cstddef>
#include <cstdint>

using namespace zr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const BufferSource source(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const auto facts = GetHeaderPNG(source);
    const bool fit = PngHeaderChunksFit(source);
    if (facts) {
        // The walk that sized it found every chunk ahead of the data whole.
        FUZZ_CHECK(fit);
        // A size is a real one or none at all.
        FUZZ_CHECK(facts->width >= 1 && facts->width <= kMaxHeaderSide);
        FUZZ_CHECK(facts->height >= 1 && facts->height <= kMaxHeaderSide);
        FUZZ_CHECK(facts->dpi >= 0);
    }
    return 0;
}
