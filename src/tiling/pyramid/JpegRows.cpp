// libjpeg set up from a probe ImageMagick encodes, its optimised tables made
// from blocks kept packed.
#include "JpegRows.h"

#include "platform/FileSystem.h"
#include "platform/MemoryReserve.h"
#include "tiling/base/PartFiles.h"
#include "tiling/pyramid/TileFiles.h"

#include <Magick++.h>
#include <algorithm>
#include <QFile>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace zr {

namespace {

// pub must stay the first member: OnError casts the library's err pointer back to the whole
// ErrorManager. jump is the target of the error path, and message holds the text that JpegError
// reports.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's exiting error handler. It formats the message into the manager, then
// long-jumps to the setjmp of whichever guarded call is running, so control never returns into the
// library.
void OnError(j_common_ptr c)
{
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    if (c->err->msg_code == JERR_OUT_OF_MEMORY)
        NoteAllocationFailure("writing a slice");
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

// What a callback of the library does when its own allocation failed: the
// library's error path, never an exception through its frames. Nothing with
// a destructor may be alive in the caller.
[[noreturn]] void OutOfMemory(j_common_ptr c)
{
    // The code is set so that JpegError reports a resource-limit error; error_exit here is
    // OnError, which long-jumps away.
    c->err->msg_code = JERR_OUT_OF_MEMORY;
    c->err->msg_parm.i[0] = 0;
    (*c->err->error_exit)(c);
    std::abort(); // error_exit does not return
}

// Warnings and trace messages are dropped.
void OnMessage(j_common_ptr, int) {}

// Starts from libjpeg's defaults and swaps in only the exit and message hooks. message starts
// empty so a failure with nothing formatted reads as empty.
void UseErrors(ErrorManager& e)
{
    jpeg_std_error(&e.pub);
    e.pub.error_exit = OnError;
    e.pub.emit_message = OnMessage;
    e.message[0] = 0;
}

// Reads errno, so it has to be called right after the failing system call.
ImageError SystemFailure(const QString& path)
{
    return {QStringLiteral("unable to write image `%1': %2").arg(path, SystemReason(errno)),
            MagickCore::FileOpenError};
}

ImageError JpegError(const ErrorManager& e, const QString& path)
{
    if (e.pub.msg_code == JERR_OUT_OF_MEMORY)
        return {QStringLiteral("out of memory while writing `%1'").arg(path), MagickCore::ResourceLimitError};
    return {QStringLiteral("unable to write image `%1': %2").arg(path, QString::fromLocal8Bit(e.message)),
            MagickCore::CoderError};
}

// One APPn or COM marker kept from the probe, written again into each encoding.
struct Marker {
    int code = 0;
    QByteArray data;
};

// What ImageMagick writes for a one-pixel crop: its header says everything
// that does not depend on the pixels.
struct Probe {
    QByteArray bytes;
    int components = 0;
};

// ImageMagick's failure to make it is the slice's: it would fail the same
// way on the whole slice.
std::variant<Probe, ImageError> ProbeEncoding(const MagickCore::Image* like, bool grey)
{
    // The 1x1 clone keeps the image's attributes. The page offset is cleared and the pixel is set
    // to equal channel values for the grey probe and unequal ones for the colour probe.
    CoreExceptions ex;
    ImagePtr one = Adopt(MagickCore::CloneImage(like, 1, 1, MagickCore::MagickTrue, ex.get()));
    if (!one)
        return ex.error("clone failed");
    one->page = MagickCore::RectangleInfo{0, 0, 0, 0};
    MagickCore::PixelPacket* p = MagickCore::QueueAuthenticPixels(one.get(), 0, 0, 1, 1, ex.get());
    if (!p)
        return ex.error("pixel cache failed");
    using MagickCore::Quantum; // QuantumRange names it unqualified
    const Quantum bright = Quantum(QuantumRange);
    *p = grey ? MagickCore::PixelPacket{bright, bright, bright, 0} : MagickCore::PixelPacket{0, 0, bright, 0};
    if (!MagickCore::SyncAuthenticPixels(one.get(), ex.get()))
        return ex.error("pixel cache failed");
    Probe probe;
    if (std::optional<ImageError> e = EncodeWithMagick(one.get(), QStringLiteral("JPEG"), like->quality, probe.bytes))
        return *e;
    return probe;
}

// The settings ImageMagick's encoder picks itself: the fast DCT up to
// quality 90, the accurate one above; optimised Huffman tables whenever its
// memory budget holds the samples.
J_DCT_METHOD DctFor(size_t quality)
{
    // Quality 0 is taken as 92. So 0 and 91 give the accurate DCT, and 85 gives the fast one.
    const size_t q = quality == 0 ? 92 : quality;
    return q > 90 ? JDCT_ISLOW : JDCT_IFAST;
}

bool OptimiseFor(int components, int width, int height)
{
    // The size is components x width x height, e.g. 3 x 4096 x 4096 = 50,331,648. The resource is
    // released at once, so this only asks whether the budget would hold the samples and keeps
    // nothing.
    const MagickCore::MagickSizeType length = MagickCore::MagickSizeType(components) * MagickCore::MagickSizeType(width)
        * MagickCore::MagickSizeType(height);
    if (!MagickCore::AcquireMagickResource(MagickCore::MemoryResource, length))
        return false;
    MagickCore::RelinquishMagickResource(MagickCore::MemoryResource, length);
    return true;
}

// libjpeg writes these two itself from the copied parameters.
bool WrittenByLibrary(int code, const JOCTET* data, unsigned length)
{
    // JFIF APP0 and Adobe APP14 are told apart by their identifier bytes. CopySettings turns on
    // their write flags, so copying them as markers too would write them twice.
    if (code == JPEG_APP0)
        return length >= 5 && std::memcmp(data, "JFIF\0", 5) == 0;
    if (code == JPEG_APP0 + 14)
        return length >= 5 && std::memcmp(data, "Adobe", 5) == 0;
    return false;
}

// Reads the probe's header into d and keeps its markers; false on failure.
bool ReadProbe(jpeg_decompress_struct& d, ErrorManager& e, const QByteArray& bytes, std::vector<Marker>& markers)
{
    // An error inside jpeg_read_header long-jumps back here and the function returns false. d must
    // already be created by the caller.
    if (setjmp(e.jump))
        return false;
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    // All sixteen APPn markers and COM are saved at full length, so profiles and comments from the
    // probe carry over.
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&d, JPEG_APP0 + m, 0xffff);
    jpeg_save_markers(&d, JPEG_COM, 0xffff);
    jpeg_read_header(&d, TRUE);
    for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next) {
        if (!WrittenByLibrary(m->marker, m->data, m->data_length))
            markers.push_back({m->marker, QByteArray(reinterpret_cast<const char*>(m->data), qsizetype(m->data_length))});
    }
    return true;
}

// Sets c up as the probe was written, for an image of width x height.
bool CopySettings(jpeg_decompress_struct& d, jpeg_compress_struct& c, ErrorManager& e, int width, int height)
{
    if (setjmp(e.jump))
        return false;
    // Copies the quantisation tables, sampling factors and colour space. The dimensions are then
    // set to the slice's, since the probe is 1x1.
    jpeg_copy_critical_parameters(&d, &c);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.write_JFIF_header = d.saw_JFIF_marker;
    c.write_Adobe_marker = d.saw_Adobe_marker;
    // Progressive scans only when the probe itself was progressive.
    if (d.progressive_mode)
        jpeg_simple_progression(&c);
    return true;
}

FILE* OpenPart(const QString& part)
{
    // O_EXCL makes the open fail if the part file already exists, so an existing file is never
    // opened for writing here.
    const int fd = ::open(QFile::encodeName(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FILE* f = ::fdopen(fd, "wb");
    // The descriptor is closed when fdopen fails, since no FILE owns it then.
    if (!f)
        ::close(fd);
    return f;
}

bool CloseFile(FILE*& f)
{
    // Both the flush and the close are checked. f is nulled even on failure, so the Encoder
    // destructor does not close it again.
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    const bool closed = std::fclose(f) == 0;
    f = nullptr;
    return ok && closed;
}

// The colour space the probe was written in.
J_COLOR_SPACE SpaceOf(const QByteArray& bytes)
{
    // Uses its own short-lived decompressor. A header that fails to read gives JCS_UNKNOWN.
    jpeg_decompress_struct d;
    ErrorManager e;
    UseErrors(e);
    d.err = &e.pub;
    jpeg_create_decompress(&d);
    J_COLOR_SPACE space = JCS_UNKNOWN;
    if (!setjmp(e.jump)) {
        jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
        jpeg_read_header(&d, TRUE);
        space = d.jpeg_color_space;
    }
    jpeg_destroy_decompress(&d);
    return space;
}

// The blocks an optimising encode holds until its end, packed as they leave
// the library's window: which of the 64 coefficients are not zero, then those
// values, a byte each where they fit. A block takes a few dozen bytes
// instead of 128, so the open slices of a row stay small.
class PackedBlocks {
public:
    // Takes over the encoder's whole-image block arrays.
    void attach(jpeg_compress_struct& c)
    {
        // client_data lets the static callbacks find this object. library_ keeps the original
        // manager, so pools and arrays not handled here go to it.
        c.client_data = this;
        library_ = *c.mem;
        c.mem->request_virt_barray = Request;
        c.mem->realize_virt_arrays = Realize;
        c.mem->access_virt_barray = Access;
        c.mem->free_pool = FreePool;
        c.mem->self_destruct = SelfDestruct;
    }

private:
    // packed holds every block row; blocks and pointers hold only the rows in the window. first
    // and count say which rows are unpacked now, and dirty means they changed since then.
    struct Array {
        JDIMENSION perRow = 0, rows = 0, window = 0;
        std::vector<std::vector<uint8_t>> packed; // a block row each
        std::vector<JCOEF> blocks;                // the rows in the window
        std::vector<JBLOCKROW> pointers;
        JDIMENSION first = 0, count = 0;
        bool dirty = false;
    };

    static PackedBlocks& Of(j_common_ptr c) { return *static_cast<PackedBlocks*>(c->client_data); }
    // A linear search; null means the library made the array itself.
    static Array* Mine(j_common_ptr c, jvirt_barray_ptr ptr)
    {
        for (const auto& a : Of(c).arrays_) {
            if (reinterpret_cast<jvirt_barray_ptr>(a.get()) == ptr)
                return a.get();
        }
        return nullptr;
    }

    // The callbacks below are called by the library: an allocation of
    // theirs that fails takes its error path (a long jump to the caller's
    // setjmp), after the exception is caught and everything of the attempt is gone.
    static jvirt_barray_ptr Request(j_common_ptr c, int pool, boolean preZero, JDIMENSION perRow, JDIMENSION rows,
                                    JDIMENSION window)
    {
        PackedBlocks& self = Of(c);
        // Only image-pool arrays are packed; anything else goes to the library's own manager.
        if (pool != JPOOL_IMAGE)
            return self.library_.request_virt_barray(c, pool, preZero, perRow, rows, window);
        Array* made = nullptr;
        try {
            // Each block row starts as an empty vector, which Unpack turns into all zeros, so
            // preZero needs no work.
            auto a = std::make_unique<Array>();
            a->perRow = perRow;
            a->rows = rows;
            a->window = window;
            a->packed.resize(rows);
            self.arrays_.push_back(std::move(a));
            made = self.arrays_.back().get();
        } catch (const std::bad_alloc&) {
        }
        // OutOfMemory is called only after the try block has ended, so no object with a destructor
        // is alive when it long-jumps.
        if (!made)
            OutOfMemory(c);
        return reinterpret_cast<jvirt_barray_ptr>(made);
    }

    static void Realize(j_common_ptr c)
    {
        PackedBlocks& self = Of(c);
        // The library realises its own arrays first. Each packed array then gets window x perRow x
        // 64 coefficients: a window of 1 with 512 blocks a row is 32768 JCOEFs.
        self.library_.realize_virt_arrays(c);
        bool made = false;
        try {
            for (const auto& a : self.arrays_) {
                a->blocks.resize(size_t(a->window) * a->perRow * DCTSIZE2);
                a->pointers.resize(a->window);
                for (JDIMENSION i = 0; i < a->window; ++i)
                    a->pointers[i] = reinterpret_cast<JBLOCKROW>(a->blocks.data() + size_t(i) * a->perRow * DCTSIZE2);
            }
            made = true;
        } catch (const std::bad_alloc&) {
        }
        if (!made)
            OutOfMemory(c);
    }

    static JBLOCKARRAY Access(j_common_ptr c, jvirt_barray_ptr ptr, JDIMENSION start, JDIMENSION count,
                              boolean writable)
    {
        Array* a = Mine(c, ptr);
        if (!a)
            return Of(c).library_.access_virt_barray(c, ptr, start, count, writable);
        // The same bounds the library checks; error_exit long-jumps out.
        if (count > a->window || start + count > a->rows || a->blocks.empty()) {
            c->err->msg_code = JERR_BAD_VIRTUAL_ACCESS;
            c->err->error_exit(c);
        }
        // On a window miss, changed rows are packed back before the new rows are unpacked. The
        // count is clipped at the end: with 100 rows, window 8 and start 96, count is 4.
        if (start < a->first || start + count > a->first + a->count) {
            bool stored = false;
            try {
                Store(*a);
                stored = true;
            } catch (const std::bad_alloc&) {
            }
            if (!stored)
                OutOfMemory(c);
            a->first = start;
            a->count = std::min(a->window, a->rows - start);
            for (JDIMENSION r = 0; r < a->count; ++r)
                Unpack(a->packed[start + r], a->pointers[r], a->perRow);
        }
        // Once set, dirty stays set until Store repacks the window.
        a->dirty = a->dirty || writable;
        // The returned pointer is the requested row's place inside the window.
        return a->pointers.data() + (start - a->first);
    }

    static void Store(Array& a)
    {
        // A window that was never written is not packed again.
        if (!a.dirty)
            return;
        for (JDIMENSION r = 0; r < a.count; ++r)
            Pack(a.pointers[r], a.perRow, a.packed[a.first + r]);
        a.dirty = false;
    }

    static void Pack(const JBLOCKROW row, JDIMENSION perRow, std::vector<uint8_t>& out)
    {
        // A point where tests can force an allocation failure.
        if (AllocationFailsAt(AllocationSite::SliceBlocks))
            throw std::bad_alloc();
        thread_local std::vector<uint8_t> scratch;
        // The worst case for a block is 8 mask bytes plus 3 bytes for each of its 64 coefficients.
        // The thread_local scratch is reused from call to call.
        scratch.resize(size_t(perRow) * (8 + 3 * DCTSIZE2));
        uint8_t* q = scratch.data();
        for (JDIMENSION b = 0; b < perRow; ++b) {
            const JCOEF* k = row[b];
            uint64_t mask = 0;
            uint8_t* m = q;
            q += 8;
            // 5 is stored as one byte. 300 becomes 0x80 followed by its low and high bytes. -128
            // also takes the escape form, because a single 0x80 byte would read as the escape.
            for (int i = 0; i < DCTSIZE2; ++i) {
                const int v = k[i];
                if (v == 0)
                    continue;
                mask |= uint64_t(1) << i;
                if (v > -128 && v < 128) {
                    *q++ = uint8_t(int8_t(v));
                } else {
                    *q++ = 0x80;
                    *q++ = uint8_t(unsigned(v) & 0xff);
                    *q++ = uint8_t((unsigned(v) >> 8) & 0xff);
                }
            }
            // The mask goes before the block's values, in native byte order, and Unpack reads it
            // back the same way.
            std::memcpy(m, &mask, 8);
        }
        out.assign(scratch.data(), q);
    }

    static void Unpack(const std::vector<uint8_t>& in, JBLOCKROW row, JDIMENSION perRow)
    {
        // The row is zeroed first, because only the coefficients with mask bits set are written.
        std::memset(row, 0, sizeof(JBLOCK) * perRow);
        if (in.empty())
            return;
        const uint8_t* p = in.data();
        for (JDIMENSION b = 0; b < perRow; ++b) {
            uint64_t mask;
            std::memcpy(&mask, p, 8);
            p += 8;
            JCOEF* k = row[b];
            while (mask) {
                // The lowest set bit gives the coefficient index, and clearing it moves to the
                // next one. Values are therefore read in increasing index order, the order Pack
                // wrote them.
                const int i = __builtin_ctzll(mask);
                mask &= mask - 1;
                if (*p != 0x80) {
                    k[i] = JCOEF(int8_t(*p++));
                } else {
                    // The two bytes after the escape are joined back into a signed 16-bit value,
                    // low byte first.
                    k[i] = JCOEF(int16_t(uint16_t(p[1]) | uint16_t(p[2]) << 8));
                    p += 3;
                }
            }
        }
    }

    static void FreePool(j_common_ptr c, int pool)
    {
        PackedBlocks& self = Of(c);
        // Freeing the image pool ends an encoding, so the packed arrays go with it.
        if (pool == JPOOL_IMAGE)
            self.arrays_.clear();
        self.library_.free_pool(c, pool);
    }

    static void SelfDestruct(j_common_ptr c)
    {
        PackedBlocks& self = Of(c);
        // Reached through jpeg_destroy_compress, which tears down the whole manager.
        self.arrays_.clear();
        self.library_.self_destruct(c);
    }

    jpeg_memory_mgr library_{};
    std::vector<std::unique_ptr<Array>> arrays_;
};

// One encoding of the whole slice, into a part file of its own. With
// optimised tables or progressive scans the library holds every block until
// the end and codes them there, in the same single pass the encoder makes.
struct Encoder {
    // errors is set as c.err and blocks is attached to c, so both must live as long as c.
    ErrorManager errors;
    PackedBlocks blocks;
    jpeg_compress_struct c;
    bool created = false;
    FILE* file = nullptr;
    QString part;
    int channels = 0;

    // The part file is unlinked unless finish cleared part after moving it into place.
    ~Encoder()
    {
        if (created)
            jpeg_destroy_compress(&c);
        if (file)
            std::fclose(file);
        if (!part.isEmpty())
            ::unlink(QFile::encodeName(part).constData());
    }

    bool start(const std::vector<Marker>& markers)
    {
        // Each step has its own setjmp, so a libjpeg error inside it returns false from that step.
        if (setjmp(errors.jump))
            return false;
        jpeg_stdio_dest(&c, file);
        jpeg_start_compress(&c, TRUE);
        for (const Marker& m : markers)
            jpeg_write_marker(&c, m.code, reinterpret_cast<const JOCTET*>(m.data.constData()),
                              unsigned(m.data.size()));
        return true;
    }

    bool put(JSAMPROW* rows, int count)
    {
        if (setjmp(errors.jump))
            return false;
        JDIMENSION done = 0;
        // jpeg_write_scanlines may take fewer rows than offered, so the loop repeats until all
        // count rows are in.
        while (done < JDIMENSION(count))
            done += jpeg_write_scanlines(&c, rows + done, JDIMENSION(count) - done);
        return true;
    }

    bool end()
    {
        if (setjmp(errors.jump))
            return false;
        jpeg_finish_compress(&c);
        return true;
    }
};

// Sets an encoder up as the probe was written and starts its file. Null with
// *error; with *unsupported set too when libjpeg could not take the settings.
std::unique_ptr<Encoder> OpenEncoder(const QString& path, const Probe& probe, size_t quality, int width, int height,
                                     std::optional<ImageError>* error, bool* unsupported = nullptr)
{
    bool ignored = false;
    if (!unsupported)
        unsupported = &ignored;
    // The block manager is attached before the settings are copied, so the whole-image arrays the
    // library requests at start go to PackedBlocks.
    auto enc = std::make_unique<Encoder>();
    UseErrors(enc->errors);
    jpeg_decompress_struct d;
    ErrorManager de;
    UseErrors(de);
    d.err = &de.pub;
    jpeg_create_decompress(&d);
    enc->c.err = &enc->errors.pub;
    jpeg_create_compress(&enc->c);
    enc->created = true;
    enc->blocks.attach(enc->c);
    std::vector<Marker> markers;
    // CopySettings runs only if the probe header was read.
    const bool ok = ReadProbe(d, de, probe.bytes, markers) && CopySettings(d, enc->c, enc->errors, width, height);
    const J_COLOR_SPACE space = d.jpeg_color_space;
    jpeg_destroy_decompress(&d);
    // Only the colour spaces of plain 8-bit images are written here.
    if (!ok || (space != JCS_YCbCr && space != JCS_GRAYSCALE)) {
        *error = ImageError{QStringLiteral("unable to write image `%1': unsupported JPEG settings").arg(path),
                            MagickCore::CoderError};
        *unsupported = true;
        return nullptr;
    }
    // A grey file takes one sample a pixel. A YCbCr file is fed RGB and converted by the library.
    enc->channels = space == JCS_GRAYSCALE ? 1 : 3;
    enc->c.in_color_space = space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    enc->c.input_components = enc->channels;
    enc->c.dct_method = DctFor(quality);
    enc->c.optimize_coding = OptimiseFor(enc->channels, width, height) ? TRUE : FALSE;
    enc->part = PartFilePath(path);
    enc->file = OpenPart(enc->part);
    if (!enc->file) {
        const QString why = SystemReason(errno);
        // part is cleared so the destructor does not unlink a path this call never created.
        enc->part.clear();
        *error = ImageError{QStringLiteral("unable to open image `%1': %2").arg(path, why), MagickCore::FileOpenError};
        return nullptr;
    }
    if (!enc->start(markers)) {
        *error = JpegError(enc->errors, path);
        *unsupported = true;
        return nullptr;
    }
    return enc;
}

// Pixels are three bytes, and a row is grey when every pixel has equal red, green and blue.
bool GreyRow(const uint8_t* row, int width)
{
    for (int x = 0; x < width; ++x, row += 3) {
        if (row[0] != row[1] || row[1] != row[2])
            return false;
    }
    return true;
}

} // namespace

struct JpegRows::State {
    QString path;
    int width = 0, height = 0, channels = 0;
    size_t quality = 0;
    Probe colourProbe;
    // While every row so far is grey, a grey file is written, as the
    // encoder writes one for grey pixels; the rows are kept (one sample a
    // pixel) for the colour file that the first colour row starts.
    std::unique_ptr<Encoder> grey;
    std::vector<uint8_t> greyRows;
    std::unique_ptr<Encoder> colour;
    bool ended = false;
    std::vector<JSAMPROW> rows;
    std::vector<uint8_t> luma;

    // Once a colour encoder exists it is the one in use.
    Encoder* current() const { return colour ? colour.get() : grey.get(); }

    std::optional<ImageError> put(Encoder& enc, const uint8_t* data, int count)
    {
        // Builds one row pointer per row over the caller's buffer, each stride bytes apart.
        const size_t stride = size_t(width) * size_t(enc.channels);
        rows.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            rows[size_t(i)] = const_cast<JSAMPROW>(data + size_t(i) * stride);
        if (!enc.put(rows.data(), count))
            return JpegError(enc.errors, path);
        return std::nullopt;
    }

    // Grey rows to the grey file, kept for a colour one.
    std::optional<ImageError> putGrey(const uint8_t* data, int count)
    {
        const size_t w = size_t(width);
        // Takes the first byte of each pixel, which is exact because these rows are grey.
        luma.resize(size_t(count) * w);
        for (size_t i = 0; i < luma.size(); ++i)
            luma[i] = data[i * 3];
        // Keeps width bytes for each grey row, so the colour file can start again from the top.
        greyRows.insert(greyRows.end(), luma.begin(), luma.end());
        return put(*grey, luma.data(), count);
    }

    // The first colour row: the colour file from the top.
    std::optional<ImageError> startColour()
    {
        std::optional<ImageError> error;
        // If the colour encoder cannot be opened, the grey one stays and the error is returned.
        colour = OpenEncoder(path, colourProbe, quality, width, height, &error);
        if (!colour)
            return error;
        // Destroying the grey encoder also removes its part file.
        grey.reset();
        const size_t w = size_t(width);
        const int kept = int(greyRows.size() / w);
        // The kept rows are expanded to RGB 64 at a time: 150 kept rows go in as 64, 64 and 22.
        constexpr int kChunk = 64;
        std::vector<uint8_t> rgb(size_t(kChunk) * w * 3);
        for (int y = 0; y < kept; y += kChunk) {
            const int n = std::min(kChunk, kept - y);
            const uint8_t* g = greyRows.data() + size_t(y) * w;
            for (size_t i = 0; i < size_t(n) * w; ++i)
                rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = g[i];
            if (auto e = put(*colour, rgb.data(), n))
                return e;
        }
        // Swapping with an empty vector frees the memory, not just the contents.
        std::vector<uint8_t>().swap(greyRows);
        return std::nullopt;
    }
};

JpegRows::JpegRows(std::unique_ptr<State> state) : s_(std::move(state)) {}

JpegRows::~JpegRows() = default;

std::unique_ptr<JpegRows> JpegRows::Open(const QString& path, const MagickCore::Image* like, int width, int height,
                                         std::optional<ImageError>* error)
{
    auto s = std::make_unique<State>();
    s->path = path;
    s->width = width;
    s->height = height;
    s->quality = like->quality;
    // The colour probe comes first; its colour space decides whether a grey probe is needed.
    std::variant<Probe, ImageError> probe = ProbeEncoding(like, false);
    if (ImageError* e = std::get_if<ImageError>(&probe)) {
        *error = std::move(*e);
        return nullptr;
    }
    s->colourProbe = std::get<Probe>(std::move(probe));
    const J_COLOR_SPACE space = SpaceOf(s->colourProbe.bytes);
    std::optional<Probe> greyProbe;
    // A grey probe is made only when colour is written as YCbCr.
    if (space == JCS_YCbCr) {
        std::variant<Probe, ImageError> grey = ProbeEncoding(like, true);
        if (ImageError* e = std::get_if<ImageError>(&grey)) {
            *error = std::move(*e);
            return nullptr;
        }
        greyProbe = std::get<Probe>(std::move(grey));
    }
    bool unsupported = false;
    // The grey encoder starts only when ImageMagick writes grey pixels as a grayscale JPEG.
    // channels stays 3 because callers still pass RGB rows, which write reduces to one sample.
    if (greyProbe && SpaceOf(greyProbe->bytes) == JCS_GRAYSCALE) {
        s->grey = OpenEncoder(path, *greyProbe, s->quality, width, height, error, &unsupported);
        s->channels = 3;
    } else {
        s->colour = OpenEncoder(path, s->colourProbe, s->quality, width, height, error, &unsupported);
        if (s->colour)
            s->channels = s->colour->channels;
    }
    if (!s->grey && !s->colour) {
        // Unsupported settings leave *error empty, so the caller can tell them from a failed
        // write, as the header describes.
        if (unsupported)
            error->reset();
        return nullptr;
    }
    return std::unique_ptr<JpegRows>(new JpegRows(std::move(s)));
}

int JpegRows::channels() const
{
    return s_->channels;
}

std::optional<ImageError> JpegRows::write(const uint8_t* rows, int count)
{
    // In the grey phase, the longest grey prefix goes to the grey file. If 3 of 10 rows are grey,
    // those 3 go there, the colour file starts, and the other 7 rows follow.
    if (s_->grey && !s_->colour) {
        const size_t stride = size_t(s_->width) * 3;
        int greyCount = 0;
        while (greyCount < count && GreyRow(rows + size_t(greyCount) * stride, s_->width))
            ++greyCount;
        if (greyCount > 0) {
            if (auto e = s_->putGrey(rows, greyCount))
                return e;
        }
        if (greyCount == count)
            return std::nullopt;
        if (auto e = s_->startColour())
            return e;
        rows += size_t(greyCount) * stride;
        count -= greyCount;
    }
    return s_->put(*s_->colour, rows, count);
}

std::optional<ImageError> JpegRows::endRows()
{
    Encoder* enc = s_->current();
    if (!enc->end())
        return JpegError(enc->errors, s_->path);
    // The compressor is destroyed at once to free the held blocks before the file is closed.
    // created is cleared so the destructor does not destroy it again.
    jpeg_destroy_compress(&enc->c);
    enc->created = false;
    std::vector<uint8_t>().swap(s_->greyRows);
    // The file is closed only after the last bytes are coded, and a failed flush or close fails
    // the slice.
    if (!CloseFile(enc->file))
        return SystemFailure(s_->path);
    s_->ended = true;
    return std::nullopt;
}

std::optional<ImageError> JpegRows::finish()
{
    Encoder* enc = s_->current();
    // Refused until endRows has succeeded.
    if (!s_->ended)
        return ImageError{QStringLiteral("unable to write image `%1': the slice was not completed").arg(s_->path),
                          MagickCore::CoderError};
    // RenameOver puts the part file in place of the target. Clearing part keeps the destructor
    // from unlinking the result.
    if (!RenameOver(enc->part, s_->path))
        return ImageError{QStringLiteral("unable to write image `%1': %2").arg(s_->path, SystemReason(errno)),
                          MagickCore::FileOpenError};
    enc->part.clear();
    return std::nullopt;
}

void JpegRows::discard()
{
    // Destroying the state runs the encoders' destructors, which remove their part files.
    s_.reset();
}

} // namespace zr
