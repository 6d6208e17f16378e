#pragma once
// Slices made by the decoder tool: one JPEG with its world file for each window
// of the image.
#include "shell/run/Publication.h"
#include "tiling/base/OutputOptions.h"
#include "tiling/base/SplitRun.h"
#include "tiling/slices/SliceGrid.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace zr {

class ProcessRunner;

// One T x T window the decoder writes as a JPEG slice with its world file.
// Columns and rows count from 1 in the name (<imagename><col>-<row>.jpg); the
// last column and row are pulled back to end at the image's edge, and a
// window wider or higher than the image reaches past it (the decoder pads).
struct DecodeWindow {
    int32_t column = 1;
    int32_t row = 1;
    int64_t x = 0;
    int64_t y = 0;
    int32_t size = 0;
    QString fileName;
};
std::vector<DecodeWindow> DecodeWindows(const SliceGrid& grid, const QString& imageName);

// <decoder> -i <image> -o <output> -wf -ulxy <x> <y> -wh <T> <T>
QStringList DecodeWindowArgs(const QString& programDir, const QString& image, const QString& output,
                             const DecodeWindow& window);

// What a decoder run tells its caller, and asks it.
struct DecodeCallbacks {
    std::function<void(int, int)> progress; // (n, total), before each window
    std::function<void()> yield;            // over and over while a window decodes
    // Asked between windows and while one decodes: true once the run is to
    // end. The decoder is then ended at once and nothing is put in place.
    std::function<bool()> stopRequested;
};

// A window the decoder wrote, under hidden names beside its own.
struct DecodedSlice {
    QString slice, world;             // their own names
    QString stagedSlice, stagedWorld; // where they are until they take their places
};

struct DecodeOutcome {
    std::vector<StepFailure> failures;
    bool stopped = false;
    // Every window of the grid, when all were decoded; none otherwise.
    std::vector<DecodedSlice> slices;
};

// Decodes every window into the class folder, in rows from the top, under
// hidden names; a window the decoder did not write (with its world file) is
// a failure. The slices take their places only with the tiles cut from them,
// which is the caller's to do: a failure or a stop leaves none of this
// call's files.
// With a run, the hidden files are the run's (Publication::stage): they go
// with it whatever ends it.
DecodeOutcome DecodeSlices(const QString& programDir, const QString& image, const QString& classFolder,
                           const SliceGrid& grid, const QString& imageName, ProcessRunner& runner,
                           const DecodeCallbacks& callbacks, Publication* run = nullptr);

// Removes the hidden files of decoded slices.
void DiscardDecoded(const std::vector<DecodedSlice>& slices);

// The decoded slices of image (of edge sliceSize) take their places in the class
// folder through the publication: with pyramids set, together with the
// pyramid of each, cut from it in one pass (a run over the folder then
// leaves them out), and the pyramid's markers once every slice is in;
// without, alone. A failure places none of them and fails the run.
std::vector<StepFailure> PlaceDecodedSlices(const QString& image, const std::vector<DecodedSlice>& slices,
                                            const QString& classFolder,
                                            int32_t sliceSize, const std::optional<OutputOptions>& pyramids,
                                            const SplitCallbacks& progress, Publication& publication);

} // namespace zr
