#pragma once
// The rows of a TIFF or BigTIFF read in order with libtiff, for the kinds
// ImageMagick reads into plain pixels: 8- or 16-bit unsigned samples, grey
// or RGB, with an associated or unassociated alpha or none, or an 8-bit
// palette; contiguous or separate planes; stripped or tiled; any codec
// libtiff has, JPEG-compressed YCbCr converted to RGB by libtiff. Band stacks
// too (any number of samples under min-is-black), as colour, which
// ImageMagick reads as grey with alpha. An extra sample is alpha only where
// the file declares it so (ImageMagick drops the declared alpha of grey in
// separate planes; here it stays). Memory is a strip of every plane, or a row
// of tiles, whatever the height; the file is read with plain reads, not
// mapped.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace zr {

class TiffRowReader {
public:
    // Null when the file is no TIFF of those kinds (the caller reads it
    // another way).
    static std::unique_ptr<TiffRowReader> Open(const QByteArray& path);
    ~TiffRowReader();
    TiffRowReader(const TiffRowReader&) = delete;
    TiffRowReader& operator=(const TiffRowReader&) = delete;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    bool alpha() const { return alpha_; }
    bool grey() const { return grey_; }
    // Of a palette image, its colours as 16-bit red, green, blue triples,
    // scaled as ImageMagick scales them; empty otherwise.
    const std::vector<uint16_t>& colormap() const { return colormap_; }

    // The next row as 16-bit red, green, blue and alpha (65535 opaque) per
    // pixel, 8-bit samples widened as ImageMagick widens them (v * 257); of
    // a palette image also each pixel's colour number, when indexes is not
    // null. False once a strip or tile cannot be read, with the reason in
    // error(): the rows stop there.
    bool next(uint16_t* rgba, uint16_t* indexes = nullptr);
    const QString& error() const { return error_; }

    struct State;

private:
    explicit TiffRowReader(std::unique_ptr<State> state);
    bool fill();
    std::unique_ptr<State> s_;
    uint32_t width_ = 0, height_ = 0;
    bool alpha_ = false, grey_ = false;
    std::vector<uint16_t> colormap_;
    QString error_;
};

} // namespace zr
