#pragma once
// Slices made by the decoder tool: one JPEG with its world file for each window
// of the image.
#include "tiling/SplitRun.h"
#include "tiling/slices/SliceGrid.h"

#include <QString>
#include <QStringList>
#include <functional>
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

struct DecodeOutcome {
    std::vector<StepFailure> failures;
    bool stopped = false;
    QStringList written; // every slice and world file put in place
};

// Decodes every window into the class folder, in rows from the top; a
// window the decoder did not write (with its world file) is a failure. The
// slices take their names only when every window was decoded; a failure or
// a stop leaves none of this call's files.
DecodeOutcome DecodeSlices(const QString& programDir, const QString& image, const QString& classFolder,
                           const SliceGrid& grid, const QString& imageName, ProcessRunner& runner,
                           const DecodeCallbacks& callbacks);

} // namespace zr
