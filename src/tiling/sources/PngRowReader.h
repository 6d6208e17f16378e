#pragma once
// The rows of a PNG read one at a time with libpng, for the PNGs whose
// rows ImageMagick would read into direct-colour pixels without a colour map
// or a transparent colour: 8- or 16-bit RGB or RGBA, not interlaced. Memory
// is one row, whatever the height.
#include <QString>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace zr {

class PngRowReader {
public:
    // Null when the file is no PNG of that kind (nothing more is read then);
    // the file stays the caller's.
    static std::unique_ptr<PngRowReader> Open(FILE* file);
    ~PngRowReader();
    PngRowReader(const PngRowReader&) = delete;
    PngRowReader& operator=(const PngRowReader&) = delete;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    bool alpha() const { return alpha_; }

    // The next row as 16-bit red, green, blue and alpha (65535 opaque) per
    // pixel, 8-bit samples widened as ImageMagick widens them (v * 257).
    // False on damaged data, with the reason in error().
    bool next(uint16_t* rgba);
    const QString& error() const { return error_; }

    struct State;

private:
    explicit PngRowReader(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
    uint32_t width_ = 0, height_ = 0;
    bool alpha_ = false;
    int depth_ = 8;
    QString error_;
};

} // namespace zr
