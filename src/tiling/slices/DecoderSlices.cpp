// One decoder run per window, under hidden names until every window is decoded.
#include "DecoderSlices.h"

#include "imagery/MrSidProbe.h"
#include "platform/FileSystem.h"
#include "shell/CommandRunner.h"
#include "shell/PathHelpers.h"
#include "tiling/Splitters.h"
#include "tiling/base/PyramidPlan.h"
#include "tiling/pyramid/GridCut.h"
#include "tiling/slices/LargeImageCut.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

namespace zr {

namespace {

QString WorldOf(const QString& jpg)
{
    return jpg.left(jpg.size() - 3) + QStringLiteral("jgw");
}

} // namespace

std::vector<DecodeWindow> DecodeWindows(const SliceGrid& grid, const QString& imageName)
{
    std::vector<DecodeWindow> windows;
    for (int32_t row = 0; row < grid.rows; ++row) {
        for (int32_t column = 0; column < grid.columns; ++column) {
            const SlicePlacement p = grid.place(column, row);
            windows.push_back({column + 1, row + 1, p.x, p.y, grid.size,
                               imageName + QString::number(column + 1) + QLatin1Char('-')
                                   + QString::number(row + 1) + QStringLiteral(".jpg")});
        }
    }
    return windows;
}

QStringList DecodeWindowArgs(const QString& programDir, const QString& image, const QString& output,
                             const DecodeWindow& window)
{
    return {MrSidDecoderPath(programDir),
            QStringLiteral("-i"), image,
            QStringLiteral("-o"), output,
            QStringLiteral("-wf"),
            QStringLiteral("-ulxy"), QString::number(window.x), QString::number(window.y),
            QStringLiteral("-wh"), QString::number(window.size), QString::number(window.size)};
}

DecodeOutcome DecodeSlices(const QString& programDir, const QString& image, const QString& classFolder,
                           const SliceGrid& grid, const QString& imageName, ProcessRunner& runner,
                           const DecodeCallbacks& callbacks, Publication* run)
{
    DecodeOutcome outcome;
    std::vector<StepFailure>& failures = outcome.failures;
    const std::vector<DecodeWindow> windows = DecodeWindows(grid, imageName);
    const QString imageFolder = QFileInfo(image).absolutePath();
    const auto stopRequested = [&] { return callbacks.stopRequested && callbacks.stopRequested(); };
    // Events run while a window decodes, so a close is seen there, and a
    // stop ends the decoder mid-window rather than after it.
    const ProcessRunner::KeepWaiting keepWaiting = [&] {
        if (callbacks.yield)
            callbacks.yield();
        return !stopRequested();
    };
    // Every window is decoded under a hidden name first: the slices take
    // their own names only with the tiles cut from them, so a run that fails
    // or stops part-way leaves an earlier run's slices of the image as they
    // were.
    std::vector<DecodedSlice> staged;
    // A window whose name the folder cannot hold is found before anything
    // is decoded, so no window of the image is put in place without it.
    for (const DecodeWindow& window : windows) {
        if (!NameFitsIn(classFolder, window.fileName))
            failures.push_back({QStringLiteral("decode"), image, JoinPath(classFolder, window.fileName),
                                SystemReason(ENAMETOOLONG), 0});
    }
    if (!failures.empty())
        return outcome;
    ClearStaleParts(classFolder);
    int n = 0;
    for (const DecodeWindow& window : windows) {
        if (stopRequested()) {
            outcome.stopped = true;
            break;
        }
        if (callbacks.progress)
            callbacks.progress(++n, int(windows.size()));
        const QString out = JoinPath(classFolder, window.fileName);
        // The decoder names the world file after the slice, so the hidden
        // name keeps the extension.
        const QString stagedOut = run ? run->stage(out, QStringLiteral("jpg")) : PartPathBeside(out, QStringLiteral("jpg"));
        const DecodedSlice s{out, WorldOf(out), stagedOut, WorldOf(stagedOut)};
        // Whatever ends the run, the decoder's files of it go with it.
        if (run)
            run->stageAlso(s.stagedWorld);
        staged.push_back(s);
        const ProcessResult r =
            ExecCmd(runner, DecodeWindowArgs(programDir, image, stagedOut, window), imageFolder, keepWaiting);
        if (r.stopped) {
            outcome.stopped = true;
            break;
        }
        QString reason;
        if (!r.started)
            reason = QStringLiteral("the decoder could not be started");
        else if (r.exitCode != 0)
            reason = QStringLiteral("the decoder ended with code %1").arg(r.exitCode)
                + (r.errors.trimmed().isEmpty() ? QString() : QStringLiteral(" (") + r.errors.simplified() + QLatin1Char(')'));
        else if (!QFileInfo::exists(s.stagedSlice))
            reason = QStringLiteral("the decoder wrote no slice");
        else if (!QFileInfo::exists(s.stagedWorld))
            reason = QStringLiteral("the decoder wrote no world file");
        if (!reason.isEmpty())
            failures.push_back({QStringLiteral("decode"), image, out, reason, 0});
    }
    // A close still waiting to be seen is seen before anything is handed on.
    if (!outcome.stopped && failures.empty()) {
        if (callbacks.yield)
            callbacks.yield();
        outcome.stopped = stopRequested();
    }
    if (failures.empty() && !outcome.stopped) {
        outcome.slices = std::move(staged);
        return outcome;
    }
    DiscardDecoded(staged);
    // A decoder ended mid-window leaves its own hidden file, which its
    // pid, now gone, marks as stale.
    if (outcome.stopped)
        ClearStaleParts(classFolder);
    return outcome;
}

void DiscardDecoded(const std::vector<DecodedSlice>& slices)
{
    for (const DecodedSlice& s : slices) {
        QFile::remove(s.stagedSlice);
        QFile::remove(s.stagedWorld);
    }
}

std::vector<StepFailure> PlaceDecodedSlices(const QString& image, const std::vector<DecodedSlice>& slices,
                                            const QString& classFolder,
                                            int32_t sliceSize, const std::optional<OutputOptions>& pyramids,
                                            const SplitCallbacks& progress, Publication& publication)
{
    std::vector<StepFailure> failures;
    if (!pyramids) {
        std::vector<Publication::StagedTarget> files;
        for (const DecodedSlice& s : slices)
            files.insert(files.end(), {{s.stagedSlice, s.slice}, {s.stagedWorld, s.world}});
        const Publication::Placed placed = publication.placeGroup(files, image);
        if (placed.error)
            failures.push_back({QStringLiteral("decode"), image, placed.failedTarget, *placed.error, 0});
        return failures;
    }
    const SizeClass cls = SliceClass(sliceSize);
    const PyramidSetupResult setup = MakePyramidFolders(cls, classFolder, *pyramids);
    if (setup.failure) {
        DiscardDecoded(slices);
        publication.fail();
        return {*setup.failure};
    }
    const QString base = QFileInfo(classFolder).absoluteFilePath();
    const size_t n = slices.size();
    GridCutRequest request;
    request.options = *pyramids;
    // A slice of the decoder's is cut as read, as any square of its class is.
    request.cutDamaged = true;
    request.oneImage = true;
    request.imageLabel = image;
    request.texts = SourceProgressTexts(cls, n);
    if (cls == SizeClass::Class4096)
        request.texts += PartProgressTexts(n);
    for (size_t i = 0; i < n; ++i) {
        const DecodedSlice& s = slices[i];
        GridSource source;
        source.path = s.stagedSlice;
        source.label = s.slice;
        source.text = int(i);
        source.requiredSide = sliceSize;
        GridCell cell;
        cell.edge = sliceSize;
        cell.plan = PlanPyramid(cls, base, QFileInfo(s.slice).completeBaseName(), *pyramids);
        if (cls == SizeClass::Class4096)
            cell.partTexts = PartsOf4096(int(n + 16 * i));
        source.cells.push_back(std::move(cell));
        source.companions = {{s.stagedSlice, s.slice}, {s.stagedWorld, s.world}};
        request.sources.push_back(std::move(source));
    }
    SplitCallbacks callbacks = progress;
    callbacks.publication = &publication;
    GridCutResult result;
    {
        OneMagickThreadEach limit;
        result = CutGrid(request, callbacks);
    }
    for (size_t i = 0; i < n; ++i) {
        const SourceOutcome& o = result.sources[i];
        if (o.error) {
            QString reason = o.error->reason;
            reason.replace(slices[i].stagedSlice, slices[i].slice);
            failures.push_back({QStringLiteral("crop"), slices[i].slice, slices[i].slice, reason, o.error->severity});
        }
    }
    for (const GridImageFailure& f : result.failures) {
        const PlannedImage& im = request.sources[f.source].cells[f.cell].plan[size_t(std::max(f.image, 0))];
        failures.push_back({QStringLiteral("pyramid"), slices[f.source].slice, im.path, f.error.reason, f.error.severity});
    }
    // The markers say what the pyramids hold only once they all hold it.
    if (failures.empty()) {
        if (auto failure = WritePyramidMarkers(setup.markers, publication))
            failures.push_back(*failure);
    }
    if (!failures.empty())
        publication.fail();
    return failures;
}

} // namespace zr
