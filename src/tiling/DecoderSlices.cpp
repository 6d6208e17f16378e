/*
 * Turns a SliceGrid into decoder windows and runs the MrSID decoder once per window, in row-major
 * order, to write each JPEG slice and its world file into the class folder. DecodeWindows fixes
 * positions and names, DecodeWindowArgs builds each command line, and DecodeSlices runs them and
 * collects a StepFailure for each window whose run or output falls short.
 */
#include "DecoderSlices.h"

#include "imagery/MrSidProbe.h"
#include "shell/CommandRunner.h"
#include "shell/PathHelpers.h"

#include <QFileInfo>

namespace zr {

std::vector<DecodeWindow> DecodeWindows(const SliceGrid& grid, const QString& imageName)
{
    std::vector<DecodeWindow> windows;
    for (int32_t row = 0; row < grid.rows; ++row) {
        for (int32_t column = 0; column < grid.columns; ++column) {
            const SlicePlacement p = grid.place(column, row);
            // Names count from 1 with the column first: the window at column index 1, row index 0
            // of image name "map" becomes "map2-1.jpg".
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

std::vector<StepFailure> DecodeSlices(const QString& programDir, const QString& image,
                                      const QString& classFolder, const SliceGrid& grid,
                                      const QString& imageName, ProcessRunner& runner,
                                      const std::function<void(int, int)>& progress, QStringList* written)
{
    std::vector<StepFailure> failures;
    const std::vector<DecodeWindow> windows = DecodeWindows(grid, imageName);
    const QString imageFolder = QFileInfo(image).absolutePath();
    int n = 0;
    for (const DecodeWindow& window : windows) {
        // n is counted up before the decode, so a 4-window grid reports 1/4 before the first
        // window and 4/4 before the last.
        progress(++n, int(windows.size()));
        const QString out = JoinPath(classFolder, window.fileName);
        // The world file's name swaps the last three characters, the "jpg" of the slice name, for
        // "jgw".
        const QString world = out.left(out.size() - 3) + QStringLiteral("jgw");
        // Taken before the decoder runs, so that written can tell files this call made from files
        // already there.
        const bool hadOut = QFileInfo::exists(out);
        const bool hadWorld = QFileInfo::exists(world);
        // The decoder runs with the image's own folder as its working folder.
        const ProcessResult r = ExecCmd(runner, DecodeWindowArgs(programDir, image, out, window), imageFolder);
        QString reason;
        // Only the first check that applies becomes the reason; an empty reason means the window
        // succeeded.
        if (!r.started)
            reason = QStringLiteral("the decoder could not be started");
        else if (r.exitCode != 0)
            reason = QStringLiteral("the decoder ended with code %1").arg(r.exitCode)
                + (r.errors.trimmed().isEmpty() ? QString() : QStringLiteral(" (") + r.errors.simplified() + QLatin1Char(')'));
        else if (!QFileInfo::exists(out))
            reason = QStringLiteral("the decoder wrote no slice");
        else if (!QFileInfo::exists(world))
            reason = QStringLiteral("the decoder wrote no world file");
        if (written) {
            // A file that was there before a failing window may be the user's, untouched.
            if (QFileInfo::exists(out) && (reason.isEmpty() || !hadOut))
                *written << out;
            if (QFileInfo::exists(world) && (reason.isEmpty() || !hadWorld))
                *written << world;
        }
        if (!reason.isEmpty())
            failures.push_back({QStringLiteral("decode"), image, out, reason, 0});
    }
    return failures;
}

} // namespace zr
