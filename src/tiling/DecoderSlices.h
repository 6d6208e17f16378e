#pragma once
#include "tiling/SliceGrid.h"
#include "tiling/SplitRun.h"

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

// Decodes every window into the class folder, in rows from the top; a
// window the decoder did not write (with its world file) is a failure.
// progress(n, total) comes before each window. The slices take their names
// only when every window was decoded; a failure leaves none of this call's
// files. written, when given, gets every slice and world file put in place.
std::vector<StepFailure> DecodeSlices(const QString& programDir, const QString& image,
                                      const QString& classFolder, const SliceGrid& grid,
                                      const QString& imageName, ProcessRunner& runner,
                                      const std::function<void(int, int)>& progress,
                                      QStringList* written = nullptr);

} // namespace zr
