/*
 * Writes a JPEG tile row by row through libjpeg, using settings read back from a one-pixel image
 * that ImageMagick encodes with the same attributes. Open probes the encoder, copies the probe's
 * header parameters and markers into a compressor, and opens an exclusively created part file;
 * write then feeds scanlines, and endRows finishes the stream and closes the file. finish either
 * renames the part file into place or rebuilds it at coefficient level with the probe's header
 * into a second part file, which is then renamed. State owns the libjpeg objects, the open file
 * and the part path, and its destructor removes any part file not yet renamed. A process-wide
 * queue limits how many finishes run at once.
 */
#include "JpegRows.h"

#include "platform/FileSystem.h"
#include "tiling/TileFiles.h"

#include <Magick++.h>
#include <QFile>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <deque>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace zr {

namespace {

// pub must stay the first member because OnError casts the library's jpeg_error_mgr pointer back
// to ErrorManager; jump is the target of each helper's setjmp, and message keeps the text for
// JpegError.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Installed as error_exit, which must not return: formats the message into the manager and
// longjmps to the latest setjmp on jump, so each libjpeg call must sit in a function that has just
// set it.
void OnError(j_common_ptr c)
{
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings and trace messages are dropped.
void OnMessage(j_common_ptr, int) {}

void UseErrors(ErrorManager& e)
{
    jpeg_std_error(&e.pub);
    e.pub.error_exit = OnError;
    e.pub.emit_message = OnMessage;
    e.message[0] = 0;
}

// Reads errno at the call, so it must come before anything else can change errno.
ImageError SystemFailure(const QString& path)
{
    return {QStringLiteral("unable to write image `%1': %2").arg(path, SystemReason(errno)),
            MagickCore::FileOpenError};
}

ImageError JpegError(const ErrorManager& e, const QString& path)
{
    return {QStringLiteral("unable to write image `%1': %2").arg(path, QString::fromLocal8Bit(e.message)),
            MagickCore::CoderError};
}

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

// Clones like at 1x1 so the crop keeps its attributes, sets its one pixel and encodes it at like's
// quality. The grey probe uses white, with equal channels; the colour probe uses pure blue so its
// pixels are not grey. Any failure yields nullopt.
std::optional<Probe> ProbeEncoding(const MagickCore::Image* like, bool grey)
{
    CoreExceptions ex;
    ImagePtr one = Adopt(MagickCore::CloneImage(like, 1, 1, MagickCore::MagickTrue, ex.get()));
    if (!one)
        return std::nullopt;
    one->page = MagickCore::RectangleInfo{0, 0, 0, 0};
    MagickCore::PixelPacket* p = MagickCore::QueueAuthenticPixels(one.get(), 0, 0, 1, 1, ex.get());
    if (!p)
        return std::nullopt;
    using MagickCore::Quantum; // QuantumRange names it unqualified
    const Quantum bright = Quantum(QuantumRange);
    *p = grey ? MagickCore::PixelPacket{bright, bright, bright, 0} : MagickCore::PixelPacket{0, 0, bright, 0};
    if (!MagickCore::SyncAuthenticPixels(one.get(), ex.get()))
        return std::nullopt;
    Probe probe;
    // A true result from EncodeWithMagick is taken as failure.
    if (EncodeWithMagick(one.get(), QStringLiteral("JPEG"), like->quality, probe.bytes))
        return std::nullopt;
    return probe;
}

// The settings ImageMagick's encoder picks itself: the fast DCT up to
// quality 90, the accurate one above; optimised Huffman tables whenever its
// memory budget holds the samples.
J_DCT_METHOD DctFor(size_t quality)
{
    // Quality 0 counts as 92. For example, 90 gives JDCT_IFAST, while 91 and 0 (that is, 92) give
    // JDCT_ISLOW.
    const size_t q = quality == 0 ? 92 : quality;
    return q > 90 ? JDCT_ISLOW : JDCT_IFAST;
}

bool OptimiseFor(int components, int width, int height)
{
    // Bytes of samples, computed in 64 bits; e.g. 3 x 1024 x 768 = 2,359,296. The budget is only
    // asked and released again at once, so nothing stays reserved.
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
    // Dropped from the replayed markers because CopySettings and Transcode set write_JFIF_header
    // and write_Adobe_marker, so keeping them would write them twice.
    if (code == JPEG_APP0)
        return length >= 5 && std::memcmp(data, "JFIF\0", 5) == 0;
    if (code == JPEG_APP0 + 14)
        return length >= 5 && std::memcmp(data, "Adobe", 5) == 0;
    return false;
}

// Reads the probe's header into d and keeps its markers; false on failure.
bool ReadProbe(jpeg_decompress_struct& d, ErrorManager& e, const QByteArray& bytes, std::vector<Marker>& markers)
{
    // setjmp is nonzero when OnError jumps back here; d may be half read, and the caller destroys
    // it anyway.
    if (setjmp(e.jump))
        return false;
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    // All 16 APPn markers and COM are kept whole, since 0xffff is the most a marker can hold.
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
    // This also copies the probe's 1x1 size, so width and height must be set after it.
    jpeg_copy_critical_parameters(&d, &c);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.write_JFIF_header = d.saw_JFIF_marker;
    c.write_Adobe_marker = d.saw_Adobe_marker;
    // Optimised tables and progressive scans need every block of the image
    // at once: the streamed file has neither, a transcode adds them.
    c.optimize_coding = FALSE;
    return true;
}

FILE* OpenPart(const QString& part)
{
    // O_EXCL makes an existing part file fail rather than be overwritten; the mode is reduced by
    // the umask.
    const int fd = ::open(QFile::encodeName(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FILE* f = ::fdopen(fd, "wb");
    if (!f)
        ::close(fd);
    return f;
}

bool CloseFile(FILE*& f)
{
    // The flush and error state are checked before fclose, which closes f in any case. Nulling f
    // keeps the destructor from closing it a second time.
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    const bool closed = std::fclose(f) == 0;
    f = nullptr;
    return ok && closed;
}

} // namespace

// part is non-empty only while a file at that path belongs to this writer; created tells whether c
// still has to be destroyed; rows is a reused array of scanline pointers.
struct JpegRows::State {
    QString path, part;
    FILE* file = nullptr;
    ErrorManager errors;
    jpeg_compress_struct c;
    bool created = false;
    int width = 0, height = 0, channels = 0;
    std::vector<Marker> markers;
    std::optional<Probe> colourProbe, greyProbe;
    bool progressive = false;
    bool grey = false;
    std::vector<JSAMPROW> rows;

    // Works from any state, and discard and every failed Open rely on it.
    ~State()
    {
        if (created)
            jpeg_destroy_compress(&c);
        if (file)
            std::fclose(file);
        if (!part.isEmpty())
            ::unlink(QFile::encodeName(part).constData());
    }

    bool start()
    {
        if (setjmp(errors.jump))
            return false;
        // jpeg_start_compress writes the SOI, JFIF or Adobe marker and the tables; saved markers
        // must come after it and before the first scanline.
        jpeg_stdio_dest(&c, file);
        jpeg_start_compress(&c, TRUE);
        for (const Marker& m : markers)
            jpeg_write_marker(&c, m.code, reinterpret_cast<const JOCTET*>(m.data.constData()),
                              unsigned(m.data.size()));
        return true;
    }

    bool put(int count)
    {
        if (setjmp(errors.jump))
            return false;
        JDIMENSION done = 0;
        // jpeg_write_scanlines may accept fewer rows than asked, so it is called until all count
        // rows are taken.
        while (done < JDIMENSION(count))
            done += jpeg_write_scanlines(&c, rows.data() + done, JDIMENSION(count) - done);
        return true;
    }

    bool end()
    {
        if (setjmp(errors.jump))
            return false;
        jpeg_finish_compress(&c);
        return true;
    }

    std::optional<ImageError> rename(const QString& from)
    {
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(path).constData()) != 0)
            return ImageError{QStringLiteral("unable to write image `%1': %2")
                                  .arg(path, SystemReason(errno)),
                              MagickCore::FileOpenError};
        // Once part has been renamed onto path, clearing it keeps the destructor from unlinking
        // the finished target.
        if (from == part)
            part.clear();
        return std::nullopt;
    }

    std::optional<ImageError> transcode(const Probe& probe);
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
    UseErrors(s->errors);
    const std::optional<Probe> probe = ProbeEncoding(like, false);
    if (!probe) {
        *error = ImageError{QStringLiteral("unable to write image `%1': the encoder's settings are unknown").arg(path),
                            MagickCore::CoderError};
        return nullptr;
    }
    // The decompressor has its own manager, so ReadProbe's errors jump to its own setjmp, while
    // CopySettings jumps through s->errors.
    jpeg_decompress_struct d;
    ErrorManager de;
    UseErrors(de);
    d.err = &de.pub;
    jpeg_create_decompress(&d);
    s->c.err = &s->errors.pub;
    jpeg_create_compress(&s->c);
    s->created = true;
    // CopySettings runs only if ReadProbe succeeded.
    const bool ok = ReadProbe(d, de, probe->bytes, s->markers) && CopySettings(d, s->c, s->errors, width, height);
    const J_COLOR_SPACE space = d.jpeg_color_space;
    s->progressive = ok && d.progressive_mode;
    jpeg_destroy_decompress(&d);
    // Only the colour spaces of plain 8-bit images are written here.
    if (!ok || (space != JCS_YCbCr && space != JCS_GRAYSCALE)) {
        *error = ImageError{QStringLiteral("unable to write image `%1': unsupported JPEG settings").arg(path),
                            MagickCore::CoderError};
        return nullptr;
    }
    s->channels = space == JCS_GRAYSCALE ? 1 : 3;
    // A YCbCr file takes RGB input and libjpeg converts it; a grey file takes one sample a pixel.
    s->c.in_color_space = space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    s->c.input_components = s->channels;
    // dct_method is not among the copied critical parameters, so it is set here.
    s->c.dct_method = DctFor(like->quality);
    s->colourProbe = probe;
    if (s->channels == 3)
        s->greyProbe = ProbeEncoding(like, true);
    s->part = PartFilePath(path);
    s->file = OpenPart(s->part);
    if (!s->file) {
        const QString why = SystemReason(errno);
        // No file was created, possibly because another one already exists there, so part is
        // cleared to keep the destructor from unlinking it.
        s->part.clear();
        *error = ImageError{QStringLiteral("unable to open image `%1': %2").arg(path, why), MagickCore::FileOpenError};
        return nullptr;
    }
    if (!s->start()) {
        *error = JpegError(s->errors, path);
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
    // For example, width 256 with 3 channels gives a stride of 768, so row i starts at rows + i x
    // 768. The const_cast only matches JSAMPROW, since compression reads the samples.
    const size_t stride = size_t(s_->width) * size_t(s_->channels);
    s_->rows.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        s_->rows[size_t(i)] = const_cast<JSAMPROW>(rows + size_t(i) * stride);
    if (!s_->put(count))
        return JpegError(s_->errors, s_->path);
    return std::nullopt;
}

std::optional<ImageError> JpegRows::endRows(bool allGrey)
{
    if (!s_->end())
        return JpegError(s_->errors, s_->path);
    // The compressor is destroyed and the file closed here, so a finish queued for later holds no
    // encoder state or open output.
    jpeg_destroy_compress(&s_->c);
    s_->created = false;
    if (!CloseFile(s_->file))
        return SystemFailure(s_->path);
    // The encoder writes a grey file for grey pixels.
    s_->grey = allGrey && s_->greyProbe;
    return std::nullopt;
}

std::optional<ImageError> JpegRows::finish()
{
    const bool grey = s_->grey;
    // Grey output, progressive scans or optimised tables call for a transcode with the matching
    // probe. Otherwise the streamed baseline file already matches what the encoder writes; e.g. a
    // colour baseline image too large for the memory budget is renamed as it is.
    if (grey || s_->progressive || OptimiseFor(grey ? 1 : s_->channels, s_->width, s_->height))
        return s_->transcode(grey ? *s_->greyProbe : *s_->colourProbe);
    return s_->rename(s_->part);
}

void JpegRows::discard()
{
    s_.reset();
}

namespace {

// Rewrites the streamed file with the probe's header: optimised Huffman
// tables when the encoder's memory budget allows them, progressive scans when
// the probe has them, and only the luma when the probe is grey (grey RGB
// converts to exactly its luma, so the blocks are those the encoder makes
// from grey samples). The blocks must have been quantised with the probe's
// tables; sameTables tells whether they were.
struct Transcode {
    // src reads the streamed part file, probe reads the probe bytes and dst writes the result, all
    // through one shared errors.
    jpeg_decompress_struct src;
    jpeg_decompress_struct probe;
    jpeg_compress_struct dst;
    ErrorManager errors;

    bool run(FILE* in, FILE* out, const QByteArray& probeBytes, bool& sameTables)
    {
        if (setjmp(errors.jump))
            return false;
        jpeg_stdio_src(&src, in);
        jpeg_read_header(&src, TRUE);
        // Every block of the image is now held in memory, which is the cost FinishQueue bounds.
        jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&src);
        jpeg_mem_src(&probe, reinterpret_cast<const unsigned char*>(probeBytes.constData()),
                     (unsigned long)probeBytes.size());
        for (int m = 0; m < 16; ++m)
            jpeg_save_markers(&probe, JPEG_APP0 + m, 0xffff);
        jpeg_save_markers(&probe, JPEG_COM, 0xffff);
        jpeg_read_header(&probe, TRUE);
        // A grey probe has one component against the source's three; then only the luma tables are
        // compared, and sampling is compared only when there are several components.
        sameTables = probe.num_components <= src.num_components;
        for (int ci = 0; sameTables && ci < probe.num_components; ++ci) {
            const JQUANT_TBL* a = src.quant_tbl_ptrs[src.comp_info[ci].quant_tbl_no];
            const JQUANT_TBL* b = probe.quant_tbl_ptrs[probe.comp_info[ci].quant_tbl_no];
            sameTables = a && b && std::memcmp(a->quantval, b->quantval, sizeof(a->quantval)) == 0
                && (probe.num_components == 1
                    || (src.comp_info[ci].h_samp_factor == probe.comp_info[ci].h_samp_factor
                        && src.comp_info[ci].v_samp_factor == probe.comp_info[ci].v_samp_factor));
        }
        // Returns true with sameTables false; the caller reports this as a separate error.
        if (!sameTables)
            return true;
        // The critical parameters come from the probe, so a grey probe gives a one-component
        // output built from the luma blocks.
        jpeg_copy_critical_parameters(&probe, &dst);
        dst.image_width = src.image_width;
        dst.image_height = src.image_height;
        dst.write_JFIF_header = probe.saw_JFIF_marker;
        dst.write_Adobe_marker = probe.saw_Adobe_marker;
        if (probe.progressive_mode)
            jpeg_simple_progression(&dst);
        dst.optimize_coding =
            OptimiseFor(probe.num_components, int(src.image_width), int(src.image_height)) ? TRUE : FALSE;
        jpeg_stdio_dest(&dst, out);
        // jpeg_write_coefficients must precede the markers, and the markers must precede
        // jpeg_finish_compress.
        jpeg_write_coefficients(&dst, coefficients);
        for (jpeg_saved_marker_ptr m = probe.marker_list; m; m = m->next) {
            if (!WrittenByLibrary(m->marker, m->data, m->data_length))
                jpeg_write_marker(&dst, m->marker, m->data, m->data_length);
        }
        jpeg_finish_compress(&dst);
        jpeg_finish_decompress(&src);
        return true;
    }
};

// A transcode holds every block of a slice: a few at a time bound the
// memory. The others wait without holding a worker.
class FinishQueue {
public:
    void schedule(const JpegRows::Post& post, std::function<void()> job)
    {
        // A new job starts at once if fewer than limit_ are running.
        std::lock_guard lock(mutex_);
        waiting_.push_back({post, std::move(job)});
        startWaiting();
    }
    void setLimit(int limit)
    {
        std::lock_guard lock(mutex_);
        // The limit is at least 1, and raising it starts waiting jobs at once.
        limit_ = std::max(1, limit);
        startWaiting();
    }

private:
    struct Waiting {
        JpegRows::Post post;
        std::function<void()> job;
    };

    // Under the lock.
    void startWaiting()
    {
        while (running_ < limit_ && !waiting_.empty()) {
            Waiting w = std::move(waiting_.front());
            waiting_.pop_front();
            ++running_;
            // The next one is posted before this job ends, so the pool is
            // never idle while any waits.
            w.post([this, job = std::move(w.job)] {
                job();
                std::lock_guard lock(mutex_);
                --running_;
                startWaiting();
            });
        }
    }

    std::mutex mutex_;
    std::deque<Waiting> waiting_;
    int running_ = 0;
    int limit_ = 2;
};

// One queue is shared by every writer in the process; two finishes run at once by default.
FinishQueue finishes;

} // namespace

std::optional<ImageError> JpegRows::State::transcode(const Probe& with)
{
    // The output goes to a new part path, so the streamed file stays intact until the rename.
    // After success, the old part is still named by part and the destructor unlinks it.
    const QString next = PartFilePath(path);
    FILE* in = std::fopen(QFile::encodeName(part).constData(), "rb");
    FILE* out = in ? OpenPart(next) : nullptr;
    if (!out) {
        const ImageError e = SystemFailure(path);
        if (in)
            std::fclose(in);
        return e;
    }
    Transcode t;
    UseErrors(t.errors);
    // All three objects share one manager, so any libjpeg error jumps to run's setjmp.
    t.src.err = t.probe.err = t.dst.err = &t.errors.pub;
    jpeg_create_decompress(&t.src);
    jpeg_create_decompress(&t.probe);
    jpeg_create_compress(&t.dst);
    bool same = false;
    const bool ok = t.run(in, out, with.bytes, same);
    jpeg_destroy_compress(&t.dst);
    jpeg_destroy_decompress(&t.probe);
    jpeg_destroy_decompress(&t.src);
    std::fclose(in);
    const bool closed = CloseFile(out);
    // next is removed on any failure. A libjpeg error is reported first, then a failed close, then
    // differing tables.
    if (!ok || !closed || !same) {
        ::unlink(QFile::encodeName(next).constData());
        if (!ok)
            return JpegError(t.errors, path);
        if (!closed)
            return SystemFailure(path);
        return ImageError{QStringLiteral("unable to write image `%1': the encoder's tables changed").arg(path),
                          MagickCore::CoderError};
    }
    if (auto e = rename(next)) {
        ::unlink(QFile::encodeName(next).constData());
        return e;
    }
    return std::nullopt;
}

void JpegRows::SetConcurrentFinishes(int count)
{
    // Sets the limit of finishes that run at once.
    finishes.setLimit(count);
}

void JpegRows::ScheduleFinish(const Post& post, std::function<void()> job)
{
    // The job waits in the queue until a slot frees, then runs through post.
    finishes.schedule(post, std::move(job));
}

} // namespace zr
