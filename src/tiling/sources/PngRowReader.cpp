// libpng's reader with limits and an allocator of its own.
#include "PngRowReader.h"

#include "platform/MemoryReserve.h"

#include <cstdlib>
#include <png.h>
#include <vector>

namespace zr {

namespace {

// ImageMagick's width and height limits in the program's policy: a larger
// claim is refused before libpng sizes its row buffers for it.
constexpr uint32_t kMaxSide = 256000;

// No block libpng asks for is larger: the widest row allowed is 2 MB, while
// a chunk's length field may claim two gigabytes in a file of a few bytes.
// libpng only warns of a chunk over its limit and then allocates it all the
// same: the allocator refuses, and libpng skips the chunk.
constexpr png_alloc_size_t kMaxBlock = 8 << 20;

png_voidp Allocate(png_structp, png_alloc_size_t size)
{
    if (size > kMaxBlock)
        return nullptr;
    void* p = std::malloc(size);
    if (!p)
        NoteAllocationFailure("reading the image");
    return p;
}

void Release(png_structp, png_voidp block)
{
    std::free(block);
}

void OnWarning(png_structp, png_const_charp) {}

// Called by libpng: nothing is thrown through it.
void OnError(png_structp png, png_const_charp message)
{
    auto* text = static_cast<QString*>(png_get_error_ptr(png));
    try {
        *text = QString::fromLatin1(message);
    } catch (const std::bad_alloc&) {
        NoteAllocationFailure("reading the image");
    }
    png_longjmp(png, 1);
}

} // namespace

struct PngRowReader::State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    QString message;
    std::vector<png_byte> row;

    ~State() { png_destroy_read_struct(&png, &info, nullptr); }
};

namespace {

// Reads the header; false when it fails or is not a row-wise RGB(A) PNG.
bool ReadHeader(PngRowReader::State& s, FILE* file, png_uint_32& w, png_uint_32& h, int& depth, int& type)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_init_io(s.png, file);
    png_set_user_limits(s.png, kMaxSide, kMaxSide);
    png_read_info(s.png, s.info);
    int interlace = 0;
    png_get_IHDR(s.png, s.info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    if (interlace != PNG_INTERLACE_NONE || (depth != 8 && depth != 16)
        || (type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGB_ALPHA)
        || png_get_valid(s.png, s.info, PNG_INFO_tRNS))
        return false;
    if (depth == 16)
        png_set_swap(s.png); // host order, little-endian here
    png_read_update_info(s.png, s.info);
    s.row.resize(png_get_rowbytes(s.png, s.info));
    return true;
}

bool ReadRow(PngRowReader::State& s)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_read_row(s.png, s.row.data(), nullptr);
    return true;
}

} // namespace

PngRowReader::PngRowReader(std::unique_ptr<State> state) : s_(std::move(state)) {}
PngRowReader::~PngRowReader() = default;

std::unique_ptr<PngRowReader> PngRowReader::Open(FILE* file)
{
    png_byte signature[8];
    if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return nullptr;
    auto s = std::make_unique<State>();
    s->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &s->message, OnError, OnWarning, nullptr, Allocate,
                                      Release);
    s->info = s->png ? png_create_info_struct(s->png) : nullptr;
    if (!s->info)
        return nullptr;
    png_set_chunk_malloc_max(s->png, kMaxBlock);
    png_set_sig_bytes(s->png, 8);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0;
    if (!ReadHeader(*s, file, w, h, depth, type))
        return nullptr;
    std::unique_ptr<PngRowReader> reader(new PngRowReader(std::move(s)));
    reader->width_ = w;
    reader->height_ = h;
    reader->alpha_ = type == PNG_COLOR_TYPE_RGB_ALPHA;
    reader->depth_ = depth;
    return reader;
}

bool PngRowReader::next(uint16_t* rgba)
{
    if (!error_.isEmpty())
        return false;
    if (!ReadRow(*s_)) {
        error_ = s_->message.isEmpty() ? QStringLiteral("damaged image data") : s_->message;
        return false;
    }
    const int channels = alpha_ ? 4 : 3;
    for (uint32_t x = 0; x < width_; ++x) {
        for (int c = 0; c < channels; ++c) {
            const size_t i = size_t(x) * size_t(channels) + size_t(c);
            rgba[size_t(x) * 4 + size_t(c)] = depth_ == 16
                ? reinterpret_cast<const uint16_t*>(s_->row.data())[i]
                : uint16_t(s_->row[i] * 257);
        }
        if (!alpha_)
            rgba[size_t(x) * 4 + 3] = 65535;
    }
    return true;
}

} // namespace zr
