// A grid of slice cells for the grid engine, or the reference engine's
// converts; then the world files and markers.
#include "LargeImageCut.h"

#include "platform/FileMoves.h"
#include "shell/PathHelpers.h"
#include "tiling/Splitters.h"
#include "shell/run/Publication.h"
#include "tiling/base/SplitSource.h"
#include "tiling/pyramid/GridCut.h"
#include "tiling/sources/SourceClaims.h"

#include <QFile>
#include <QFileInfo>

namespace zr {

namespace {

StepFailure ImageFailure(const QString& step, const QString& source, const QString& target, const ImageError& e)
{
    return {step, source, target, e.reason.isEmpty() ? QStringLiteral("ImageMagick failed") : e.reason, e.severity};
}

} // namespace

SizeClass SliceClass(int32_t sliceSize)
{
    switch (sliceSize) {
    case 4096: return SizeClass::Class4096;
    case 2048: return SizeClass::Class2048;
    default: return SizeClass::Class1024;
    }
}

CutEngine CutEngineFromEnvironment()
{
    return qgetenv("ZEMORA_CUT_ENGINE") == "arguments" ? CutEngine::ArgumentLists : CutEngine::InMemory;
}

namespace {

std::vector<StepFailure> CutInBands(const LargeImageCut& cut, Publication& publication)
{
    // Slices no world file can place are not cut (this only reports why).
    if (cut.names.worldPath(0).isEmpty())
        return RebuildAndPlaceSlices(cut.grid, cut.names, cut.world, publication);
    const SliceGrid& grid = cut.grid;
    const SizeClass cls = SliceClass(grid.size);
    PyramidSetupResult setup;
    if (cut.pyramids) {
        setup = MakePyramidFolders(cls, cut.names.folder, *cut.pyramids);
        if (setup.failure)
            return {*setup.failure};
    }

    GridCutRequest request;
    if (cut.pyramids)
        request.options = *cut.pyramids;
    GridSource source;
    source.path = cut.image;
    source.measuredWidth = int(grid.width);
    source.measuredHeight = int(grid.height);
    const int count = grid.count();
    if (cut.pyramids) {
        request.texts = SourceProgressTexts(cls, size_t(count));
        if (cls == SizeClass::Class4096)
            request.texts += PartProgressTexts(size_t(count));
    }
    for (int32_t row = 0; row < grid.rows; ++row) {
        for (int32_t column = 0; column < grid.columns; ++column) {
            const SlicePlacement p = grid.place(column, row);
            GridCell cell;
            cell.x = int(p.x);
            cell.y = int(p.y);
            cell.edge = grid.size;
            cell.slicePath = cut.names.slicePath(p.number);
            cell.sliceFormat = cut.names.extension;
            if (cut.pyramids) {
                const QString baseName =
                    SourceOfListItem(cut.names.folder, QFileInfo(cell.slicePath).fileName()).baseName;
                cell.plan = PlanPyramid(cls, QFileInfo(cut.names.folder).absoluteFilePath(), baseName, *cut.pyramids);
                cell.text = p.number;
                if (cls == SizeClass::Class4096)
                    cell.partTexts = PartsOf4096(count + 16 * p.number);
            }
            source.cells.push_back(std::move(cell));
            // The slice's world file, and the markers, take their places
            // with the slices and their pyramids, or not at all.
            if (auto failure = StageSliceWorld(grid, p, cut.names, cut.world, source.companions, publication)) {
                DiscardStaged(source.companions, publication);
                return {*failure};
            }
        }
    }
    // The markers say what the pyramids hold only once they all hold it.
    if (auto failure = StagePyramidMarkers(setup.markers, source.companions, publication)) {
        DiscardStaged(source.companions, publication);
        return {*failure};
    }
    request.sources.push_back(std::move(source));

    SplitCallbacks progress = cut.progress;
    progress.publication = &publication;
    GridCutResult result;
    {
        OneMagickThreadEach limit;
        result = CutGrid(request, progress);
    }
    const SourceOutcome& o = result.sources.front();
    // Nothing of a source that failed as a whole was written; the source is
    // what the user can look at.
    if (o.error)
        return {ImageFailure(QStringLiteral("crop"), cut.image, cut.image, *o.error)};

    std::vector<StepFailure> failures;
    for (const GridImageFailure& f : result.failures) {
        const GridCell& cell = request.sources.front().cells[f.cell];
        if (f.image < 0)
            failures.push_back(ImageFailure(QStringLiteral("slice"), cut.image, cell.slicePath, f.error));
        else
            failures.push_back(ImageFailure(QStringLiteral("pyramid"), cell.slicePath,
                                            cell.plan[size_t(f.image)].path, f.error));
    }
    return failures;
}

} // namespace

std::vector<StepFailure> CutLargeImage(const LargeImageCut& cut)
{
    // A cut alone is a run of its own, closed through its callbacks.
    std::optional<Publication> own;
    if (!cut.progress.publication)
        own.emplace().setCloseSource(cut.progress.stopRequested);
    Publication& publication = cut.progress.publication ? *cut.progress.publication : *own;
    std::vector<StepFailure> failures = cut.engine == CutEngine::ArgumentLists
        ? CutLargeImageWithArgumentLists(cut, publication)
        : CutInBands(cut, publication);
    if (!failures.empty())
        publication.fail();
    if (own)
        own->finish(Publication::End::Done);
    return failures;
}

namespace {

std::vector<StepFailure> CutInPlace(const LargeImageCut& cut, const QStringList& outputs, Publication& publication)
{
    const Publication::Cleared cleared = publication.clearForWriting(outputs, cut.image);
    if (cleared.error)
        return {{QStringLiteral("crop"), cut.image, cut.names.slicePath(0), *cleared.error, 0}};
    // A failed run replaces no earlier slice: the earlier ones stay as they were.
    if (cleared.withheld)
        return {};
    if (auto failure = CutSlices(cut.image, cut.grid.size, cut.names))
        return {*failure};
    if (const std::optional<FlushFailure> failure = publication.flushWrittenInPlace())
        return {{QStringLiteral("flush"), cut.image, failure->file, failure->what(), 0}};
    return RebuildAndPlaceSlices(cut.grid, cut.names, cut.world, publication);
}

} // namespace

std::vector<StepFailure> CutLargeImageWithArgumentLists(const LargeImageCut& cut, Publication& publication)
{
    // Slices no world file can place are not cut (this only reports why).
    if (cut.names.worldPath(0).isEmpty())
        return RebuildAndPlaceSlices(cut.grid, cut.names, cut.world, publication);
    // The convert reads the whole image into its cache before it cuts: a
    // claim the file cannot hold is refused first.
    if (const std::optional<ImageError> e = ClaimBeyondFile(cut.image))
        return {ImageFailure(QStringLiteral("crop"), cut.image, cut.image, *e)};
    // The convert writes the slices where they belong, grey where a damaged
    // source ends: an earlier run's slices and world files wait aside, and
    // come back if the run fails.
    QStringList outputs, free;
    for (int32_t k = 0; k < cut.grid.count(); ++k)
        outputs << cut.names.slicePath(k) << cut.names.worldPath(k);
    for (const QString& output : outputs) {
        if (KindOf(output) == 0)
            free << output;
    }
    std::vector<StepFailure> failures = CutInPlace(cut, outputs, publication);
    // A failed cut leaves nothing it wrote where nothing was: half an image,
    // or a slice without its world file, would be taken for a whole one by
    // whatever lists the folder next.
    if (!failures.empty()) {
        for (const QString& output : free) {
            if (S_ISREG(KindOf(output)))
                UnlinkFile(output);
        }
    }
    return failures;
}

} // namespace zr
