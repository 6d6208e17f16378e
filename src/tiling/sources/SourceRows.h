#pragma once
// A source read once, from top to bottom, its rows handed to a sink as they
// decode. PNGs, JPEGs and TIFFs whose pixels libpng, libjpeg or libtiff give
// as ImageMagick's read would go through those libraries; other files stream
// through ImageMagick's coders, and a file whose coder gives no rows in
// order is read whole first. Decoder thread. Nothing is thrown through the C
// libraries' frames: what fails inside ImageMagick's stream ends the run
// from there.
#include "tiling/base/CoreImages.h"

#include <Magick++.h>
#include <QString>
#include <atomic>

namespace zr {

class RunFailure;

// Where a source's rows go.
class RowSink {
public:
    virtual ~RowSink() = default;
    // A read starts; its rows come from the top.
    virtual void begin() = 0;
    // The next row of image (the source's size and attributes): columns
    // pixels, and their colour indexes when the image has a map.
    virtual void put(const MagickCore::Image* image, const MagickCore::PixelPacket* pixels,
                     const MagickCore::IndexPacket* indexes, size_t columns) = 0;
    // A row has arrived since begin.
    virtual bool started() const = 0;
    virtual bool givenUp() const = 0;
    virtual void giveUp(const ImageError& error) = 0;
    // The read is over: ImageMagick's exceptions of it, and read false when
    // it made no image.
    virtual void end(const CoreExceptions& exceptions, bool read) = 0;
};

class SourceRows {
public:
    // cutDamaged: damaged data does not end a read; the rows read are cut.
    // Once givenUp is set (the run is over), a read ends where it next can.
    SourceRows(const QString& path, bool cutDamaged, RunFailure& failure, const std::atomic<bool>& givenUp);

    // Hands the source's rows to sink as they decode, and ends it; false,
    // having handed on nothing, when the source is to be read whole. A
    // source ImageMagick cannot ping is given up. Both throw std::bad_alloc
    // when memory runs out.
    bool stream(RowSink& sink);
    // Reads the whole image first, then hands its rows to sink, and ends it.
    void readWhole(RowSink& sink);

private:
    bool streamMagick(RowSink& sink);
    static size_t OnRows(const MagickCore::Image* image, const void* pixels, const size_t columns);
    size_t takeRows(const MagickCore::Image* image, const void* pixels, size_t columns);
    static MagickCore::MagickBooleanType GoOn(const char*, MagickCore::MagickOffsetType, MagickCore::MagickSizeType,
                                              void* rows);

    QString path_;
    bool cutDamaged_ = false;
    RunFailure& failure_;
    const std::atomic<bool>& givenUp_;

    // The stream read under way.
    RowSink* sink_ = nullptr;
    MagickCore::ExceptionInfo* reading_ = nullptr;
    bool fallback_ = false; // its coder gives no rows in order
};

} // namespace zr
