// libjpeg's decompressor with a source manager, error handlers and a progress
// monitor of its own.
#include "JpegRowReader.h"

#include "platform/MemoryReserve.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace zr {

namespace {

// A progressive file of thousands of tiny scans would keep libjpeg busy for
// hours on a few kilobytes; real encoders write a dozen or so.
constexpr int kMaxScans = 1000;

// ImageMagick's JPEG reader takes the file 16 KiB at a time. libjpeg reads
// ahead of the last rows by a few bytes, more or fewer by where its input
// ends, so whether a few stray bytes before the end marker are noticed
// depends on those reads: taken alike, every file is judged as ImageMagick
// judges it.
constexpr size_t kInputChunk = 16384;

} // namespace

struct JpegRowReader::State {
    jpeg_decompress_struct info{};
    jpeg_error_mgr mgr{};
    jpeg_progress_mgr progress{};
    const std::atomic<bool>* stopped = nullptr;
    jpeg_source_mgr source{};
    FILE* file = nullptr;
    bool startOfFile = true;
    std::vector<JOCTET> input = std::vector<JOCTET>(kInputChunk);
    std::jmp_buf jump{};
    QString message;  // the error that ended the read
    QString warning;  // the first damage libjpeg noticed and went on past
    bool created = false;
    std::vector<JSAMPLE> row;

    ~State()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

namespace {

JpegRowReader::State& StateOf(j_common_ptr info)
{
    return *static_cast<JpegRowReader::State*>(info->client_data);
}

QString MessageOf(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    return QString::fromLatin1(text);
}

// Called by libjpeg: leaves through the jump, nothing is thrown through it.
[[noreturn]] void OnError(j_common_ptr info)
{
    JpegRowReader::State& s = StateOf(info);
    if (info->err->msg_code == JERR_OUT_OF_MEMORY)
        NoteAllocationFailure("reading the image");
    try {
        s.message = MessageOf(info);
    } catch (const std::bad_alloc&) {
        NoteAllocationFailure("reading the image");
    }
    std::longjmp(s.jump, 1);
}

// Warnings (level -1) are damaged data that libjpeg reads past by making
// rows up, as ImageMagick reports them; traces are left out.
void OnMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    JpegRowReader::State& s = StateOf(info);
    ++info->err->num_warnings;
    if (!s.warning.isEmpty())
        return;
    try {
        s.warning = MessageOf(info);
    } catch (const std::bad_alloc&) {
        NoteAllocationFailure("reading the image");
    }
}

// Called by libjpeg as it takes in the data, a row of blocks at a time: a
// progressive file's whole data is taken in before the first row.
void OnProgress(j_common_ptr info)
{
    JpegRowReader::State& s = StateOf(info);
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        s.message = QStringLiteral("the image holds more than %1 scans").arg(kMaxScans);
        std::longjmp(s.jump, 1);
    }
    if (s.stopped && s.stopped->load()) {
        s.message = QStringLiteral("the read was stopped");
        std::longjmp(s.jump, 1);
    }
}

// Called by libjpeg, as ImageMagick's reader fills its input: the end of
// the file is a warning and an end marker, an empty file an error.
boolean FillInput(j_decompress_ptr info)
{
    JpegRowReader::State& s = StateOf(reinterpret_cast<j_common_ptr>(info));
    size_t n = std::fread(s.input.data(), 1, s.input.size(), s.file);
    if (n == 0) {
        if (s.startOfFile)
            ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        s.input[0] = 0xFF;
        s.input[1] = JPEG_EOI;
        n = 2;
    }
    s.source.next_input_byte = s.input.data();
    s.source.bytes_in_buffer = n;
    s.startOfFile = false;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count)
{
    jpeg_source_mgr& source = *info->src;
    while (count > long(source.bytes_in_buffer)) {
        count -= long(source.bytes_in_buffer);
        FillInput(info);
    }
    if (count > 0) {
        source.next_input_byte += count;
        source.bytes_in_buffer -= size_t(count);
    }
}

void NoSourceStep(j_decompress_ptr) {}

// Reads the header and starts the decoder; false when that fails or the
// file is no 8-bit three-component colour JPEG.
bool Start(JpegRowReader::State& s, FILE* file, size_t maxMemory)
{
    if (setjmp(s.jump))
        return false;
    jpeg_create_decompress(&s.info);
    s.created = true;
    // Past it libjpeg would need a backing store, which it is built without:
    // the start fails instead of allocating.
    s.info.mem->max_memory_to_use = long(std::min<size_t>(maxMemory, LONG_MAX));
    s.info.client_data = &s;
    s.info.progress = &s.progress;
    s.file = file;
    s.source.init_source = NoSourceStep;
    s.source.fill_input_buffer = FillInput;
    s.source.skip_input_data = SkipInput;
    s.source.resync_to_restart = jpeg_resync_to_restart;
    s.source.term_source = NoSourceStep;
    s.info.src = &s.source;
    if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (s.info.num_components != 3 || s.info.data_precision != 8
        || (s.info.jpeg_color_space != JCS_YCbCr && s.info.jpeg_color_space != JCS_RGB))
        return false;
    s.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&s.info);
    if (s.info.output_components != 3)
        return false;
    s.row.resize(size_t(s.info.output_width) * 3);
    return true;
}

bool ReadRow(JpegRowReader::State& s)
{
    if (setjmp(s.jump))
        return false;
    JSAMPROW row = s.row.data();
    return jpeg_read_scanlines(&s.info, &row, 1) == 1;
}

// The first damage libjpeg warned of, else the error that ended the read.
QString DamageOf(const JpegRowReader::State& s)
{
    return !s.warning.isEmpty() ? s.warning : s.message.isEmpty() ? QStringLiteral("damaged image data") : s.message;
}

bool FinishRead(JpegRowReader::State& s)
{
    if (setjmp(s.jump))
        return false;
    jpeg_finish_decompress(&s.info);
    return true;
}

} // namespace

JpegRowReader::JpegRowReader(std::unique_ptr<State> state) : s_(std::move(state)) {}
JpegRowReader::~JpegRowReader() = default;

std::unique_ptr<JpegRowReader> JpegRowReader::Open(FILE* file, size_t maxMemory, const std::atomic<bool>* stopped)
{
    unsigned char head[3] = {};
    if (std::fread(head, 1, 3, file) != 3 || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF
        || std::fseek(file, 0, SEEK_SET) != 0)
        return nullptr;
    std::unique_ptr<State> s;
    try {
        s = std::make_unique<State>();
    } catch (const std::bad_alloc&) {
        NoteAllocationFailure("reading the image");
        return nullptr;
    }
    s->info.err = jpeg_std_error(&s->mgr);
    s->mgr.error_exit = OnError;
    s->mgr.emit_message = OnMessage;
    s->progress.progress_monitor = OnProgress;
    s->stopped = stopped;
    if (!Start(*s, file, maxMemory) || !s->warning.isEmpty())
        return nullptr;
    std::unique_ptr<JpegRowReader> reader(new JpegRowReader(std::move(s)));
    reader->width_ = reader->s_->info.output_width;
    reader->height_ = reader->s_->info.output_height;
    return reader;
}

bool JpegRowReader::next(uint16_t* rgba)
{
    if (!error_.isEmpty())
        return false;
    const bool read = ReadRow(*s_);
    // A row read past damage is made up: it and the rows after it are not taken.
    if (!read || !s_->warning.isEmpty()) {
        error_ = DamageOf(*s_);
        return false;
    }
    const JSAMPLE* p = s_->row.data();
    for (uint32_t x = 0; x < width_; ++x, p += 3, rgba += 4) {
        rgba[0] = uint16_t(p[0] * 257);
        rgba[1] = uint16_t(p[1] * 257);
        rgba[2] = uint16_t(p[2] * 257);
        rgba[3] = 65535;
    }
    return true;
}

bool JpegRowReader::finish()
{
    if (!error_.isEmpty())
        return false;
    if (!FinishRead(*s_) || !s_->warning.isEmpty()) {
        error_ = DamageOf(*s_);
        return false;
    }
    return true;
}

} // namespace zr
