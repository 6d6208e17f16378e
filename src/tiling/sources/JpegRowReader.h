#pragma once
// The rows of a colour JPEG read one at a time with libjpeg, decoded as
// ImageMagick's JPEG reader decodes them (the library's default integer
// transform and upsampling), for the JPEGs it reads into direct-colour
// pixels: 8-bit samples of three components (YCbCr or RGB), baseline or
// progressive. Memory is one row, besides what libjpeg itself holds (all of
// a progressive file's coefficients); nothing is reserved for the whole
// image, as ImageMagick's own read reserves its pixels' room.
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace zr {

class JpegRowReader {
public:
    // Null when the file is no JPEG of that kind (grey, CMYK, 12-bit or a
    // header libjpeg refuses), or when libjpeg would hold more than
    // maxMemory bytes for it (a progressive file holds every coefficient);
    // the file stays the caller's.
    // Once stopped is set, the read ends where libjpeg next reports its
    // progress, a progressive file's long start among it.
    static std::unique_ptr<JpegRowReader> Open(FILE* file, size_t maxMemory,
                                               const std::atomic<bool>* stopped = nullptr);
    ~JpegRowReader();
    JpegRowReader(const JpegRowReader&) = delete;
    JpegRowReader& operator=(const JpegRowReader&) = delete;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    bool alpha() const { return false; }

    // The next row as 16-bit red, green, blue and alpha (65535) per pixel,
    // widened as ImageMagick widens them (v * 257). False on damaged data
    // (libjpeg's warnings among it: it makes up the rows after a gap) or
    // when memory runs out, with the reason in error(): the rows stop there.
    bool next(uint16_t* rgba);
    // After the last row: reads on to the end marker, as ImageMagick's read
    // does, so that damage after the last row (stray bytes, no end marker, a
    // marker out of place) is found as it finds it. False when it is, with
    // libjpeg's words in error(): ImageMagick warns of it, an error of
    // libjpeg's there included, the rows being all in.
    bool finish();
    const QString& error() const { return error_; }

    struct State;

private:
    explicit JpegRowReader(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
    uint32_t width_ = 0, height_ = 0;
    QString error_;
};

} // namespace zr
