#pragma once
// The work of one grid cut, per source and per cell, as the engine's pieces
// share it: the decoder fills a cell's rows of finest images (TileRows), the
// workers reduce and write them (PyramidNodes), and the end publishes what
// was written.
#include "tiling/base/StagedFile.h"
#include "tiling/pyramid/GridCut.h"
#include "tiling/pyramid/PyramidNodes.h"
#include "tiling/pyramid/SliceWriter.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace zr {

class RunProgress;

constexpr int kTile = 256;

// The level of an image of edge pixels: 0 for the finest (256), 1 for 512, ...
int LevelOf(int edge);

// The failure of an image that ends the run, as the user reads it: naming
// the file it was making, or what that was to become part of.
ImageError NamedFailure(const QString& target, ImageError error);

struct CellWork {
    CellWork(size_t index, const GridCell& cell);

    // The plan image at a level's column and row; -1 when none is written there.
    int planIndex(int level, int col, int row) const;

    size_t index = 0;
    const GridCell* cell = nullptr;
    int top = -1; // highest level made; -1 when the plan is empty
    int perRow = 0; // finest images in a row
    std::vector<std::vector<int>> planAt; // [level][row * count + col] -> plan index
    bool inside = false; // the window lies wholly inside the image

    // The row of finest images being filled: the decoder thread's only.
    std::vector<ImagePtr> row;
    std::vector<RowFiller> fillers;
    int rowIndex = -1;
    bool rowSent = true;
    std::shared_ptr<SliceWriter> slice;
    bool sliceClosed = false; // its last row is in

    // Where the plan's images and the slice are written until they are published.
    std::vector<StagedFile> files; // per plan image
    StagedFile sliceFile;

    // The workers', under mutex: parents waiting for their children, and
    // what became of each plan image.
    std::mutex mutex;
    std::map<std::tuple<int, int, int>, Slot> waiting;
    std::vector<std::optional<ImageError>> failures; // per plan image
    std::vector<bool> written;
};

struct SourceWork {
    // Gives the source up with error unless it was already: the texts of its
    // cells will not be shown, and whatever of it waits (images for parents
    // that will never be made, and their places among the rows in flight)
    // is let go, as when the whole run fails. Any thread.
    void giveUp(const ImageError& error, RunProgress& progress);
    void skipTexts(RunProgress& progress) noexcept;
    // Gives the source up once the run is to stop; true then. The decoder
    // asks before and while it reads, so the sources after it are not read.
    bool giveUpIfStopped(RunProgress& progress);

    const GridSource* source = nullptr;
    std::vector<std::unique_ptr<CellWork>> cells;
    SourceOutcome outcome;
    std::atomic<bool> abandoned{false};
    // Lets go of what the source holds once it is abandoned; the engine's.
    std::function<void(SourceWork&)> release;
    int budget = 0; // finest images alive at once
    int filter = 0; // of every reduction
    double blur = 1.0;
};

// Test hooks, on the engine's threads: before a source alone is given up
// (the decoder's refusal held back, say, until a row of its images waits for
// its parents), and as an image starts to wait for its siblings.
void SetBeforeSourceGivesUp(std::function<void()> hook);
void SetOnImageWaiting(std::function<void()> hook);
void BeforeSourceGivesUp();
void OnImageWaiting();

} // namespace zr
