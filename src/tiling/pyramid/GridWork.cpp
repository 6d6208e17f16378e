// A cell's plan laid out by level, and a source given up once.
#include "GridWork.h"

#include "tiling/pyramid/RunProgress.h"

#include <algorithm>

namespace zr {

// Counts the doublings of kTile that reach edge: 256 or less gives 0, 512 gives 1, and 600 gives
// 2, since 512 is still below 600 and 1024 is not.
int LevelOf(int edge)
{
    int level = 0;
    while ((kTile << level) < edge)
        ++level;
    return level;
}

ImageError NamedFailure(const QString& target, ImageError error)
{
    // The prefix is added only when the reason does not already name the target, so an error
    // passed through here twice is not wrapped twice.
    if (!error.reason.contains(target))
        error.reason = QStringLiteral("unable to make image `%1': %2").arg(target, error.reason);
    return error;
}

CellWork::CellWork(size_t index, const GridCell& cell)
    : index(index), cell(&cell), perRow(cell.edge / kTile)
{
    for (const PlannedImage& im : cell.plan)
        top = std::max(top, LevelOf(im.edge));
    // A cell of edge 1024 gets levels 0 to 2, with 16, 4 and 1 slots, each set to -1 until a plan
    // image claims it.
    const int levels = LevelOf(cell.edge) + 1;
    planAt.resize(size_t(levels));
    for (int l = 0; l < levels; ++l) {
        const int n = cell.edge / (kTile << l);
        planAt[size_t(l)].assign(size_t(n) * size_t(n), -1);
    }
    for (size_t p = 0; p < cell.plan.size(); ++p) {
        const PlannedImage& im = cell.plan[p];
        const int l = LevelOf(im.edge);
        // Images whose edge is not exactly kTile times a power of two, or is beyond the cell's top
        // level, get no slot and stay unreachable through planIndex.
        if (l >= levels || im.edge != (kTile << l))
            continue;
        const int n = cell.edge / im.edge;
        // The slot comes from the image's position in units of its own edge: in a 1024 cell, a 512
        // image at x 512, y 0 has n 2 and slot 0 * 2 + 1 = 1.
        planAt[size_t(l)][size_t(im.y / im.edge * n + im.x / im.edge)] = int(p);
    }
    failures.resize(cell.plan.size());
    written.resize(cell.plan.size(), false);
    files.reserve(cell.plan.size());
    for (const PlannedImage& im : cell.plan)
        files.emplace_back(im.path);
    if (!cell.slicePath.isEmpty())
        sliceFile = StagedFile(cell.slicePath);
}

int CellWork::planIndex(int level, int col, int row) const
{
    const int n = cell->edge / (kTile << level);
    return planAt[size_t(level)][size_t(row * n + col)];
}

void SourceWork::giveUp(const ImageError& error, RunProgress& progress)
{
    BeforeSourceGivesUp();
    // The test hook runs for every caller, but only the first caller to set abandoned goes on;
    // later calls return here without touching outcome.
    if (abandoned.exchange(true))
        return;
    // What it holds goes first: nothing below may keep its places.
    if (release)
        release(*this);
    outcome.error = error;
    skipTexts(progress);
}

void SourceWork::skipTexts(RunProgress& progress) noexcept
{
    for (auto& c : cells) {
        progress.skip(c->cell->text);
        for (const PartText& part : c->cell->partTexts)
            progress.skip(part.text);
    }
}

bool SourceWork::giveUpIfStopped(RunProgress& progress)
{
    if (!progress.stopRequested())
        return false;
    // Code 0 marks a stop rather than an ImageMagick failure.
    giveUp(ImageError{QStringLiteral("the run was stopped"), 0}, progress);
    return true;
}

namespace {

std::function<void()>& BeforeGiveUpHook()
{
    // A function-local static: one hook for the whole process, replaced by the setter below and
    // read by BeforeSourceGivesUp.
    static std::function<void()> hook;
    return hook;
}

std::function<void()>& WaitingHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void SetBeforeSourceGivesUp(std::function<void()> hook)
{
    BeforeGiveUpHook() = std::move(hook);
}

void SetOnImageWaiting(std::function<void()> hook)
{
    WaitingHook() = std::move(hook);
}

void BeforeSourceGivesUp()
{
    // An empty std::function is skipped, so with no hook set this does nothing.
    if (BeforeGiveUpHook())
        BeforeGiveUpHook()();
}

void OnImageWaiting()
{
    if (WaitingHook())
        WaitingHook()();
}

} // namespace zr
