#pragma once
// Cuts square tile pyramids out of source images of any size, each source
// read once, from top to bottom, as a stream of rows. The pyramids of a source
// are laid over it as a grid of cells, each a T x T window of the source; the
// window of a last column or row may be pulled back so that it ends at the
// image's edge (overlapping its neighbour), and whatever of a window lies
// beyond the image is black. An exact-class split is the 1 x 1 grid of its
// source.
//
// Every level of a cell holds one row of its 256-pixel images: the finest
// level is copied from the source rows as they arrive, and each image above is
// the 2:1 reduction of its four children (Lanczos, or Mitchell where
// ImageMagick's resize would pick it: colour-mapped or see-through sources),
// made as soon as the four exist. Rows of images are written and reduced on
// worker threads while the next rows decode, so memory grows with the width
// of the source, not its area.
//
// Large-image use: read the source's size (a ping), lay out cells of edge T
// with PlanPyramid plans for each, and give a cell a slice path to also get
// its window at full resolution as one file; then call CutGrid once. A slice
// that cannot be encoded by rows waits in a spool file until its last row
// arrives; then one whole slice at a time is held (T x T pixels of 8 bytes).
#include "tiling/base/OutputOptions.h"
#include "tiling/base/PyramidPlan.h"
#include "tiling/base/SplitRun.h"
#include "tiling/pyramid/TileImages.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace zr {

// A progress text shown once the rows of a square part of a cell start to arrive.
struct PartText {
    int y = 0;     // the part's top row inside the cell
    int text = -1; // index into GridCutRequest::texts
};

struct GridCell {
    int x = 0, y = 0; // the window's top-left corner in the source, not negative
    int edge = 0;     // T, a power of two of at least 512
    // The images to write; x, y and edge of each are inside the window (as
    // PlanPyramid gives them). Only the levels up to the largest image are made.
    std::vector<PlannedImage> plan;
    QString slicePath;   // not empty: the window at full resolution is written here
    QString sliceFormat; // its format: "JPG", "PNG", "GIF" or "TIF"
    int text = -1;       // shown when the cell's first row arrives
    std::vector<PartText> partTexts;
};

struct GridSource {
    QString path; // read literally, its first frame
    QString label; // what the source is called, when not its path (a file under a hidden name)
    std::vector<GridCell> cells;
    int text = -1; // shown when the source starts to decode
    int requiredSide = 0; // not 0: a source of another size is refused and nothing is cut
    // Not 0: a source that reads at another size than measured is refused.
    int measuredWidth = 0, measuredHeight = 0;
    // Files the caller wrote under hidden names that belong with the
    // source's (a slice's world file): they take their places together, or
    // go with them.
    std::vector<std::pair<QString, QString>> companions; // hidden file, its own name
};

struct GridCutRequest {
    std::vector<GridSource> sources; // decoded one after another, their work overlapping
    OutputOptions options;           // the quality and transparent colour of every pyramid image
    QStringList texts;               // progress texts, shown in this order as their work starts
    int workers = 0;                 // 0: one per core
    bool wholeImageRead = false;     // read each source whole before cutting (the fallback path)
    // The sources are parts of one image (a decoder's slices): they take
    // their places together, or none of them does.
    bool oneImage = false;
    QString imageLabel; // that image, for a failed run's message
    // A source with damaged data is cut as read, black where its data ends.
    // Otherwise its read stops at the first sign of damage and nothing of it
    // is kept: the rest would be cut from rows the decoder makes up.
    bool cutDamaged = false;
};

// A source that could not be read, or that ImageMagick read with a warning
// about damaged data (with cutDamaged cut as it was read, grey where its data
// ends). Otherwise none of its files is written: every file is made under a
// temporary name and takes its own only when the source was read whole, so an
// earlier run's files of the same names stay as they were. A run with such a
// source has failed: the others' files take their places only where no
// earlier file stands (withheld otherwise).
struct SourceOutcome {
    int width = 0, height = 0;
    std::optional<ImageError> error;
    bool damaged = false;
    bool refusedSize = false; // not the required size
    bool readWhole = false;   // not streamed: asked for, or a format that gives no rows in order
    bool withheld = false;    // read well, but its files would have replaced an earlier run's in a failed run
};

struct GridImageFailure {
    size_t source = 0, cell = 0;
    int image = -1; // index into the cell's plan; -1 for its slice
    ImageError error;
};

struct GridCutResult {
    std::vector<SourceOutcome> sources;
    std::vector<GridImageFailure> failures; // in plan order within each cell
};

// The sixteen 1024 parts of a 4096 cell in the order the 4096 cutter's
// second stage counts them (N_a_b), their texts numbered from firstText.
std::vector<PartText> PartsOf4096(int firstText);

// While it lives, ImageMagick runs each call on one thread: the engine's
// workers are the parallelism, and its own threads would only compete.
class OneMagickThreadEach {
public:
    OneMagickThreadEach();
    ~OneMagickThreadEach();
    OneMagickThreadEach(const OneMagickThreadEach&) = delete;
    OneMagickThreadEach& operator=(const OneMagickThreadEach&) = delete;

private:
    unsigned long long old_;
};

// Status texts and yields go through callbacks on the calling thread only,
// a yield at least every 30 ms. The files take their places through the
// callbacks' publication (one of the cut's own when it has none). Should memory run out (or a thread not
// start) anywhere in the cut, every source fails with "out of memory while
// ..." and none of the run's files is kept; so it is when any image or slice
// cannot be made (the failure names it) and when the caller asks to stop.
GridCutResult CutGrid(const GridCutRequest& request, const SplitCallbacks& callbacks);

} // namespace zr
