// The grid engine as an exact-class splitter's engine: each source a grid of
// one cell, and what failed told as the argument-list steps tell it.
#include "CutInMemory.h"

#include "platform/Magick.h"
#include "shell/PathHelpers.h"
#include "tiling/pyramid/GridCut.h"
#include "tiling/pyramid/TileFiles.h"

#include <Magick++.h>
#include <QFile>
#include <QFileInfo>

namespace zr {

namespace {

QString StepName(ImageStep step)
{
    switch (step) {
    case ImageStep::Overview: return QStringLiteral("OverviewStep");
    case ImageStep::CropOverview: return QStringLiteral("CropOverviewStep");
    case ImageStep::Tile: return QStringLiteral("TileStep");
    }
    return QString();
}


// A source of the wrong size has no parts to cut; its whole-image step runs
// all the same: the source resized to fit 256 x 256. It is written under a
// hidden name and takes its place as any file of the run does: the run has
// failed, so only where no earlier image stands.
std::optional<ImageError> OverviewOfWhole(const QString& path, const PlannedImage& im, const OutputOptions& o,
                                          Publication& publication)
{
    const QString staged = publication.stage(im.path);
    std::optional<ImageError> error;
    try {
        Magick::Image image;
        image.quiet(true);
        try {
            image.read((path + QStringLiteral("[0]")).toStdString());
        } catch (const Magick::Warning&) {
        }
        if (o.transparent)
            PaintTransparent(image.image(), o.transparentColor);
        image.resize(Magick::Geometry(256, 256));
        error = WriteImageFile(image.image(), staged, MagickQualityValue(o.qualityArgument()),
                               QFileInfo(im.path).suffix());
    } catch (const ImageError& e) {
        error = e;
    } catch (const std::exception& e) {
        error = ImageError{WithoutSourcePosition(QString::fromLocal8Bit(e.what())), MagickCore::ErrorException};
    }
    if (error) {
        publication.discard(staged);
        error->reason.replace(staged, im.path);
        return error;
    }
    const Publication::Placed placed = publication.place(staged, im.path, path);
    if (placed.error)
        return ImageError{*placed.error, MagickCore::FileOpenError};
    return std::nullopt;
}

// The failures of one source in the order its steps run: a step that makes
// four tiles fails once.
void ReportImages(const std::vector<PlannedImage>& plan, const std::vector<const GridImageFailure*>& failures,
                  const QString& source, RunLog& log)
{
    std::vector<const ImageError*> byImage(plan.size(), nullptr);
    for (const GridImageFailure* f : failures) {
        if (f->image >= 0)
            byImage[size_t(f->image)] = &f->error;
    }
    for (size_t k = 0; k < plan.size();) {
        const size_t unit = plan[k].step == ImageStep::Tile ? 4 : 1;
        for (size_t j = k; j < std::min(plan.size(), k + unit); ++j) {
            if (byImage[j]) {
                log.fail({StepName(plan[j].step), source, plan[j].path, byImage[j]->reason, byImage[j]->severity});
                break;
            }
        }
        k += unit;
    }
}

} // namespace

void CutInMemory(const CutJob& job, RunLog& log, int workers)
{
    OneMagickThreadEach limit;
    const int edge = ClassEdge(job.cls);
    const int n = int(job.sources.size());
    GridCutRequest request;
    request.options = job.options;
    request.workers = workers;
    // A damaged source of a class size is cut as read: its whole-image step
    // keeps what it read, as the convert of that step would.
    request.cutDamaged = true;
    request.texts = job.sourceTexts + job.partTexts;
    for (int i = 0; i < n; ++i) {
        const SplitSource& s = job.sources[size_t(i)];
        GridSource source;
        source.path = s.path;
        source.text = i;
        source.requiredSide = edge;
        GridCell cell;
        cell.edge = edge;
        cell.plan = PlanPyramid(job.cls, job.folders.base, s.baseName, job.options, job.levelOne);
        if (job.cls == SizeClass::Class4096 && job.partTexts.size() >= 16 * n)
            cell.partTexts = PartsOf4096(n + 16 * i);
        source.cells.push_back(std::move(cell));
        request.sources.push_back(std::move(source));
    }

    const SplitCallbacks callbacks{[&](const QString& text) { log.status(text); }, [&] { log.yield(); },
                                   [&] { return log.stopRequested(); }, &log.publication()};
    const GridCutResult result = CutGrid(request, callbacks);

    for (int i = 0; i < n; ++i) {
        const SplitSource& s = job.sources[size_t(i)];
        const SourceOutcome& o = result.sources[size_t(i)];
        const std::vector<PlannedImage>& plan = request.sources[size_t(i)].cells.front().plan;
        std::vector<const GridImageFailure*> failures;
        for (const GridImageFailure& f : result.failures) {
            if (f.source == size_t(i))
                failures.push_back(&f);
        }
        const bool levelOne = !plan.empty() && plan.front().level == 1;
        // A step that reads the source is named by it: its crops are the program's own.
        if (o.refusedSize) {
            log.fail({QStringLiteral("CropStep"), s.path, s.path, o.error->reason, 0});
            if (levelOne) {
                if (auto e = OverviewOfWhole(s.path, plan.front(), job.options, log.publication()))
                    log.fail({QStringLiteral("OverviewStep"), s.path, plan.front().path, e->reason, e->severity});
            }
            continue;
        }
        if (o.error) {
            // Both steps that read the source fail, and none of its images
            // is written: a damaged source would be cut grey where its data
            // ends, over the images an earlier run made of it.
            log.fail({QStringLiteral("CropStep"), s.path, s.path, o.error->reason, o.error->severity});
            if (levelOne)
                log.fail({QStringLiteral("OverviewStep"), s.path, plan.front().path, o.error->reason, o.error->severity});
            continue;
        }
        ReportImages(plan, failures, s.path, log);
    }
}

} // namespace zr
