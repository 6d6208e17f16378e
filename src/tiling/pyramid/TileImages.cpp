// ImageMagick's pixel cache filled and read directly; four children reduced by
// the own reduction where it gives resize's pixels.
#include "TileImages.h"

#include "Reduction.h"
#include "platform/InjectedFaults.h"

#include <Magick++.h>

#include <cstring>
#include <memory>
#include <vector>

namespace zr {

ImagePtr BlankLike(const MagickCore::Image* like, size_t w, size_t h, bool filled)
{
    CoreExceptions ex;
    ImagePtr image = Adopt(MagickCore::CloneImage(like, w, h, MagickCore::MagickTrue, ex.get()));
    if (!image) {
        ex.check("clone failed");
        throw AllocationFailed();
    }
    image->page = MagickCore::RectangleInfo{0, 0, 0, 0};
    if (filled)
        return image;
    if (image->storage_class == MagickCore::PseudoClass)
        MagickCore::SetImageStorageClass(image.get(), MagickCore::DirectClass);
    MagickCore::PixelPacket* q = MagickCore::QueueAuthenticPixels(image.get(), 0, 0, w, h, ex.get());
    if (!q)
        throw ex.error("pixel cache failed");
    for (size_t i = 0; i < w * h; ++i)
        q[i] = MagickCore::PixelPacket{0, 0, 0, 0};
    if (MagickCore::IndexPacket* idx = MagickCore::GetAuthenticIndexQueue(image.get()))
        std::memset(idx, 0, w * h * sizeof(MagickCore::IndexPacket));
    else if (HasIndexes(image.get()))
        throw ex.error("pixel cache failed"); // CMYK's black would be left as it came
    if (!MagickCore::SyncAuthenticPixels(image.get(), ex.get()))
        throw ex.error("pixel cache failed");
    return image;
}

void PutRow(MagickCore::Image* image, long x, long y, size_t count, const void* pixels, const void* indexes)
{
    CoreExceptions ex;
    MagickCore::PixelPacket* q = MagickCore::QueueAuthenticPixels(image, x, y, count, 1, ex.get());
    if (!q)
        throw ex.error("pixel cache failed");
    std::memcpy(q, pixels, count * sizeof(MagickCore::PixelPacket));
    MagickCore::IndexPacket* idx = MagickCore::GetAuthenticIndexQueue(image);
    if (!idx && indexes && HasIndexes(image))
        throw ex.error("pixel cache failed");
    if (idx && indexes)
        std::memcpy(idx, indexes, count * sizeof(MagickCore::IndexPacket));
    if (!MagickCore::SyncAuthenticPixels(image, ex.get()))
        throw ex.error("pixel cache failed");
}

RowFiller::RowFiller(MagickCore::Image* image) : image_(image)
{
    if (MagickCore::GetImagePixelCacheType(image) != MagickCore::MemoryCache)
        return;
    CoreExceptions ex;
    pixels_ = MagickCore::GetAuthenticPixels(image, 0, 0, image->columns, image->rows, ex.get());
    indexes_ = pixels_ ? MagickCore::GetAuthenticIndexQueue(image) : nullptr;
    // In memory, the pixels are there to be had: nothing is the call's failure.
    if (!pixels_ || (!indexes_ && HasIndexes(image)))
        throw ex.error("pixel cache failed");
}

void RowFiller::put(long x, long y, size_t count, const void* pixels, const void* indexes)
{
    if (!pixels_) {
        PutRow(image_, x, y, count, pixels, indexes);
        return;
    }
    const size_t at = size_t(y) * image_->columns + size_t(x);
    std::memcpy(static_cast<MagickCore::PixelPacket*>(pixels_) + at, pixels, count * sizeof(MagickCore::PixelPacket));
    if (indexes_ && indexes)
        std::memcpy(static_cast<MagickCore::IndexPacket*>(indexes_) + at, indexes, count * sizeof(MagickCore::IndexPacket));
}

void RowFiller::finish()
{
    if (!pixels_)
        return;
    pixels_ = nullptr;
    CoreExceptions ex;
    if (!MagickCore::SyncAuthenticPixels(image_, ex.get()))
        throw ex.error("pixel cache failed");
}

int ReductionFilter(const MagickCore::Image* source, bool transparent)
{
    if (source->filter != MagickCore::UndefinedFilter)
        return int(source->filter);
    if (source->storage_class == MagickCore::PseudoClass || source->matte != MagickCore::MagickFalse || transparent)
        return int(MagickCore::MitchellFilter);
    return int(MagickCore::LanczosFilter);
}

namespace {

// ImageMagick's resize of the four laid side by side, for the filters and
// colour spaces the own reduction does not cover.
ImagePtr ResizeFour(const ImagePtr children[4], int filter, double blur)
{
    const size_t edge = children[0]->columns;
    CoreExceptions ex;
    ImagePtr mosaic = Adopt(MagickCore::CloneImage(children[0].get(), 2 * edge, 2 * edge, MagickCore::MagickTrue, ex.get()));
    if (!mosaic)
        throw ex.error("clone failed");
    mosaic->page = MagickCore::RectangleInfo{0, 0, 0, 0};
    // Copied row by row: each row is written before anything reads it.
    RowFiller filler(mosaic.get());
    for (int d = 0; d < 4; ++d) {
        const long x = long((d % 2) * edge), y = long((d / 2) * edge);
        // A child shares its pixels with the copy an encoder may be reading
        // on another thread, and the encoders read through the cache's own
        // default view: this read takes a view of its own.
        std::unique_ptr<MagickCore::CacheView, decltype(&MagickCore::DestroyCacheView)> view(
            MagickCore::AcquireVirtualCacheView(children[d].get(), ex.get()), &MagickCore::DestroyCacheView);
        const MagickCore::PixelPacket* p =
            view ? MagickCore::GetCacheViewVirtualPixels(view.get(), 0, 0, edge, edge, ex.get()) : nullptr;
        if (!p)
            throw ex.error("pixel cache failed");
        const MagickCore::IndexPacket* idx = MagickCore::GetCacheViewVirtualIndexQueue(view.get());
        if (!idx && HasIndexes(children[d].get()))
            throw ex.error("pixel cache failed"); // CMYK's black is in them
        for (size_t row = 0; row < edge; ++row)
            filler.put(x, y + long(row), edge, p + row * edge, idx ? idx + row * edge : nullptr);
    }
    filler.finish();
    ImagePtr reduced = Adopt(MagickCore::ResizeImage(mosaic.get(), edge, edge, MagickCore::FilterTypes(filter), blur, ex.get()));
    if (!reduced)
        throw ex.error("resize failed");
    return reduced;
}

} // namespace

ImagePtr ReduceFour(const ImagePtr children[4], int filter, double blur)
{
    const MagickCore::Image* first = children[0].get();
    // The black of CMYK rides in the colour indexes, which the own
    // reduction does not carry.
    if (first->colorspace == MagickCore::CMYKColorspace)
        return ResizeFour(children, filter, blur);
    const size_t edge = first->columns;
    CoreExceptions ex;
    // As resize makes it: the attributes of the first, its own pixels.
    ImagePtr reduced = Adopt(MagickCore::CloneImage(first, edge, edge, MagickCore::MagickTrue, ex.get()));
    if (!reduced)
        throw ex.error("clone failed");
    reduced->page = MagickCore::RectangleInfo{0, 0, 0, 0};
    if (reduced->storage_class == MagickCore::PseudoClass
        && !MagickCore::SetImageStorageClass(reduced.get(), MagickCore::DirectClass))
        throw ImageError{QStringLiteral("pixel cache failed"), MagickCore::CacheError};
    // Each child is read through a view of its own (an encoder may be reading
    // the same pixels on another thread through the cache's default view).
    using View = std::unique_ptr<MagickCore::CacheView, decltype(&MagickCore::DestroyCacheView)>;
    std::vector<View> views;
    const MagickCore::PixelPacket* pixels[4];
    for (int d = 0; d < 4; ++d) {
        views.emplace_back(MagickCore::AcquireVirtualCacheView(children[d].get(), ex.get()), &MagickCore::DestroyCacheView);
        pixels[d] = views.back() ? MagickCore::GetCacheViewVirtualPixels(views.back().get(), 0, 0, edge, edge, ex.get())
                                 : nullptr;
        if (!pixels[d])
            throw ex.error("pixel cache failed");
    }
    RowFiller filler(reduced.get());
    const auto read = [&](int y, MagickCore::PixelPacket* row) {
        const int top = y < int(edge) ? 0 : 2;
        const size_t at = size_t(y % int(edge)) * edge;
        std::memcpy(row, pixels[top] + at, edge * sizeof(MagickCore::PixelPacket));
        std::memcpy(row + edge, pixels[top + 1] + at, edge * sizeof(MagickCore::PixelPacket));
    };
    const auto write = [&](int y, const MagickCore::PixelPacket* row) { filler.put(0, y, edge, row, nullptr); };
    if (!Reduce(int(2 * edge), int(2 * edge), int(edge), int(edge), first, filter, blur, read, write))
        return ResizeFour(children, filter, blur);
    filler.finish();
    return reduced;
}

void PaintTransparent(MagickCore::Image* image, const QString& colour)
{
    CoreExceptions ex;
    MagickCore::MagickPixelPacket target;
    const QByteArray name = colour.toLatin1();
    if (!MagickCore::QueryMagickColor(name.constData(), &target, ex.get()))
        throw ex.error("unrecognised colour");
    using MagickCore::Quantum; // the opacity macros name it unqualified
    if (NodeStepFails(NodeStep::Paint) || !MagickCore::TransparentPaintImage(image, &target, TransparentOpacity, MagickCore::MagickFalse))
        throw ImageError{QStringLiteral("transparent failed"), MagickCore::ImageError};
}

namespace {
InjectedFaults<NodeStep, size_t(NodeStep::Count)> stepFaults;
} // namespace

void FailNodeStepAt(NodeStep step, int nth, bool every)
{
    stepFaults.failAt(step, nth, every);
}

bool NodeStepFails(NodeStep step) noexcept
{
    return stepFaults.fails(step);
}

} // namespace zr
