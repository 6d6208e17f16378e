// libtiff's plain reads, a strip or a row of tiles at a time, into 16-bit RGBA.
#include "TiffRowReader.h"

#include "imagery/TiffSamples.h"
#include "platform/MemoryReserve.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <tiffio.h>

namespace zr {

namespace {

// ImageMagick's width and height limits in the program's policy.
constexpr uint32_t kMaxSide = 256000;
// No single buffer libtiff or this reader sizes from the file's claims
// grows past this; a file that needs more is read another way.
constexpr uint64_t kMaxBuffer = uint64_t(512) << 20;

// Called by libtiff: nothing is thrown through it.
int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* message = static_cast<QString*>(user);
    try {
        if (message->isEmpty())
            *message = module && *module
                ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module), QString::fromLocal8Bit(text))
                : QString::fromLocal8Bit(text);
    } catch (const std::bad_alloc&) {
        NoteAllocationFailure("reading the image");
    }
    return 1; // handled: ImageMagick's own handlers stay out of it
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1; // unknown tags and the like, which ImageMagick passes over too
}

bool TiffSignature(const QByteArray& path)
{
    FILE* f = std::fopen(path.constData(), "rb");
    if (!f)
        return false;
    unsigned char b[4] = {};
    const bool read = std::fread(b, 1, 4, f) == 4;
    std::fclose(f);
    return read
        && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0)
            || (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)));
}

} // namespace

struct TiffRowReader::State {
    TIFF* tiff = nullptr;
    QString message; // libtiff's first error
    bool tiled = false, separate = false;
    int bytes = 1;         // per sample
    int samples = 1;       // per pixel
    int alphaSample = -1;
    bool premultiplied = false;
    int planes = 1;        // separate planes: one per sample
    uint32_t bandRows = 1; // rows of a strip or of a row of tiles
    uint32_t tileWidth = 0;
    uint32_t bandTop = 0, bandEnd = 0; // the rows held
    uint32_t row = 0;                  // the next row handed out
    uint64_t planeRowBytes = 0;        // of one row of one plane
    std::vector<std::vector<uint8_t>> band; // per plane, bandRows rows
    std::vector<uint8_t> tile;

    ~State()
    {
        if (tiff)
            TIFFClose(tiff);
    }
};

TiffRowReader::TiffRowReader(std::unique_ptr<State> state) : s_(std::move(state)) {}
TiffRowReader::~TiffRowReader() = default;

std::unique_ptr<TiffRowReader> TiffRowReader::Open(const QByteArray& path)
{
    if (!TiffSignature(path))
        return nullptr;
    auto s = std::make_unique<State>();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &s->message);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxBuffer));
    // "m": plain reads, so the file's pages are not held for the whole cut.
    s->tiff = TIFFOpenExt(path.constData(), "rm", options);
    TIFFOpenOptionsFree(options);
    TIFF* t = s->tiff;
    if (!t)
        return nullptr;

    uint32_t w = 0, h = 0;
    uint16_t bits = 0, spp = 0, photometric = 0, planar = 0, format = 0, compression = 0;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h)
        || !TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
        return nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    uint16_t extras = 0;
    uint16_t* extraKinds = nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extras, &extraKinds);
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || (bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT
        || compression == COMPRESSION_OJPEG || !TIFFIsCODECConfigured(compression))
        return nullptr;
    // Rows stored in another order, or strips of no stated height, ImageMagick
    // reads through libtiff's RGBA interface, which turns and narrows them.
    uint16_t orientation = 0;
    uint32_t stripRows = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    if (orientation != ORIENTATION_TOPLEFT || (!TIFFIsTiled(t) && !TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &stripRows)))
        return nullptr;

    TiffSampleRoles roles;
    std::vector<uint16_t> colormap;
    if (photometric == PHOTOMETRIC_YCBCR) {
        // libjpeg converts and upsamples; other YCbCr ImageMagick reads itself.
        if (compression != COMPRESSION_JPEG || spp != 3 || planar != PLANARCONFIG_CONTIG || bits != 8
            || !TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            return nullptr;
    } else if (photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_MINISBLACK) {
        const std::optional<TiffSampleRoles> r = TiffSampleRolesOf(photometric, spp, extras, extraKinds);
        if (!r)
            return nullptr;
        roles = *r;
    } else if (photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (spp != 1 || bits != 8 || !TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b))
            return nullptr;
        // As ImageMagick takes a colour map of values under 256: 8-bit colours.
        bool eightBit = true;
        for (int i = 0; i < 256; ++i)
            eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
        colormap.resize(256 * 3);
        for (int i = 0; i < 256; ++i) {
            colormap[size_t(i) * 3] = eightBit ? uint16_t(r[i] * 257) : r[i];
            colormap[size_t(i) * 3 + 1] = eightBit ? uint16_t(g[i] * 257) : g[i];
            colormap[size_t(i) * 3 + 2] = eightBit ? uint16_t(b[i] * 257) : b[i];
        }
    } else {
        return nullptr;
    }

    s->bytes = bits / 8;
    s->samples = spp;
    s->alphaSample = roles.alpha;
    s->premultiplied = roles.premultiplied;
    s->separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
    s->planes = s->separate ? spp : 1;
    s->planeRowBytes = uint64_t(w) * uint64_t(s->separate ? 1 : spp) * uint64_t(s->bytes);
    s->tiled = TIFFIsTiled(t);
    uint64_t bufferBytes = 0;
    if (s->tiled) {
        uint32_t tw = 0, th = 0;
        if (!TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(t, TIFFTAG_TILELENGTH, &th) || tw == 0 || th == 0)
            return nullptr;
        s->tileWidth = tw;
        s->bandRows = th;
        const tmsize_t tileBytes = TIFFTileSize(t);
        // A tile as this reader lays it out: whole rows of its samples.
        if (tileBytes <= 0 || uint64_t(tileBytes) != uint64_t(tw) * th * (s->separate ? 1 : spp) * s->bytes)
            return nullptr;
        s->tile.resize(size_t(tileBytes));
        // The band covers whole tiles, past the image's right edge too.
        const uint64_t across = (uint64_t(w) + tw - 1) / tw * tw;
        s->planeRowBytes = across * uint64_t(s->separate ? 1 : spp) * uint64_t(s->bytes);
        bufferBytes = s->planeRowBytes * th * uint64_t(s->planes);
    } else if (s->separate) {
        s->bandRows = std::min(std::max<uint32_t>(stripRows, 1), h);
        bufferBytes = s->planeRowBytes * s->bandRows * uint64_t(s->planes);
    } else {
        // Contiguous strips are read a scanline at a time.
        s->bandRows = 1;
        if (uint64_t(TIFFScanlineSize64(t)) != s->planeRowBytes)
            return nullptr;
        bufferBytes = s->planeRowBytes;
    }
    if (bufferBytes > kMaxBuffer)
        return nullptr;
    s->band.resize(size_t(s->planes));
    for (auto& b : s->band)
        b.resize(size_t(s->planeRowBytes * s->bandRows));

    std::unique_ptr<TiffRowReader> reader(new TiffRowReader(std::move(s)));
    reader->width_ = w;
    reader->height_ = h;
    reader->alpha_ = roles.alpha >= 0;
    reader->grey_ = roles.grey;
    reader->colormap_ = std::move(colormap);
    return reader;
}

// Reads the strip or row of tiles that holds the next row.
bool TiffRowReader::fill()
{
    State& s = *s_;
    TIFF* t = s.tiff;
    const uint32_t top = s.row / s.bandRows * s.bandRows;
    const uint32_t rows = std::min(s.bandRows, height_ - top);
    if (s.tiled) {
        const uint32_t tileRowBytes = uint32_t(uint64_t(s.tileWidth) * (s.separate ? 1 : s.samples) * s.bytes);
        for (int p = 0; p < s.planes; ++p) {
            for (uint32_t x = 0; x < width_; x += s.tileWidth) {
                const uint32_t tile = TIFFComputeTile(t, x, top, 0, uint16_t(p));
                if (TIFFReadEncodedTile(t, tile, s.tile.data(), tmsize_t(s.tile.size())) < 0) {
                    error_ = QStringLiteral("tile %1 cannot be read").arg(tile);
                    return false;
                }
                const uint64_t at = uint64_t(x) * (s.separate ? 1 : s.samples) * s.bytes;
                for (uint32_t r = 0; r < rows; ++r)
                    std::memcpy(s.band[size_t(p)].data() + r * s.planeRowBytes + at,
                                s.tile.data() + size_t(r) * tileRowBytes, tileRowBytes);
            }
        }
    } else if (s.separate) {
        const tmsize_t bytes = tmsize_t(s.planeRowBytes * rows);
        for (int p = 0; p < s.planes; ++p) {
            const uint32_t strip = TIFFComputeStrip(t, top, uint16_t(p));
            if (TIFFReadEncodedStrip(t, strip, s.band[size_t(p)].data(), bytes) != bytes) {
                error_ = QStringLiteral("strip %1 cannot be read").arg(strip);
                return false;
            }
        }
    } else if (TIFFReadScanline(t, s.band[0].data(), top, 0) < 0) {
        error_ = QStringLiteral("strip %1 cannot be read").arg(TIFFComputeStrip(t, top, 0));
        return false;
    }
    s.bandTop = top;
    s.bandEnd = top + rows;
    return true;
}

bool TiffRowReader::next(uint16_t* rgba, uint16_t* indexes)
{
    State& s = *s_;
    if (!error_.isEmpty() || s.row >= height_) {
        if (error_.isEmpty())
            error_ = QStringLiteral("no more rows");
        return false;
    }
    if (s.row < s.bandTop || s.row >= s.bandEnd || s.bandEnd == 0) {
        if (!fill()) {
            if (!s.message.isEmpty())
                error_ += QStringLiteral(": ") + s.message;
            return false;
        }
    }
    const uint64_t offset = uint64_t(s.row - s.bandTop) * s.planeRowBytes;
    ++s.row;
    // Sample c of pixel x, widened to 16 bits.
    const int stride = s.separate ? 1 : s.samples;
    const auto sample = [&](uint32_t x, int c) -> uint16_t {
        const uint8_t* base = s.band[size_t(s.separate ? c : 0)].data() + offset;
        const size_t i = size_t(x) * size_t(stride) + size_t(s.separate ? 0 : c);
        if (s.bytes == 2) {
            uint16_t v;
            std::memcpy(&v, base + i * 2, 2);
            return v;
        }
        return uint16_t(base[i] * 257);
    };
    if (!colormap_.empty()) {
        const uint8_t* base = s.band[0].data() + offset;
        for (uint32_t x = 0; x < width_; ++x) {
            const uint16_t* c = &colormap_[size_t(base[x]) * 3];
            uint16_t* q = rgba + size_t(x) * 4;
            q[0] = c[0];
            q[1] = c[1];
            q[2] = c[2];
            q[3] = 65535;
            if (indexes)
                indexes[x] = base[x];
        }
    } else if (grey_) {
        for (uint32_t x = 0; x < width_; ++x) {
            const uint16_t v = sample(x, 0);
            uint16_t* q = rgba + size_t(x) * 4;
            q[0] = q[1] = q[2] = v;
            q[3] = alpha_ ? sample(x, s.alphaSample) : 65535;
        }
    } else if (!s.separate && s.bytes == 1) {
        // The common case, kept simple for the compiler.
        const uint8_t* p = s.band[0].data() + offset;
        const int n = s.samples;
        const int a = s.alphaSample;
        for (uint32_t x = 0; x < width_; ++x, p += n) {
            uint16_t* q = rgba + size_t(x) * 4;
            q[0] = uint16_t(p[0] * 257);
            q[1] = uint16_t(p[1] * 257);
            q[2] = uint16_t(p[2] * 257);
            q[3] = a >= 0 ? uint16_t(p[a] * 257) : 65535;
        }
    } else {
        for (uint32_t x = 0; x < width_; ++x) {
            uint16_t* q = rgba + size_t(x) * 4;
            q[0] = sample(x, 0);
            q[1] = sample(x, 1);
            q[2] = sample(x, 2);
            q[3] = alpha_ ? sample(x, s.alphaSample) : 65535;
        }
    }
    if (s.premultiplied) {
        // As ImageMagick divides them, to the bit: in floating point, and a
        // colour over no alpha at all to its full value.
        for (uint32_t x = 0; x < width_; ++x) {
            uint16_t* q = rgba + size_t(x) * 4;
            const double alpha = (1.0 / 65535.0) * q[3];
            const double gamma = alpha >= 1e-12 ? 1.0 / alpha : 1e12;
            for (int c = 0; c < 3; ++c) {
                const double v = gamma * q[c];
                q[c] = v <= 0 ? 0 : v >= 65535 ? 65535 : uint16_t(v + 0.5);
            }
        }
    }
    return true;
}

} // namespace zr
