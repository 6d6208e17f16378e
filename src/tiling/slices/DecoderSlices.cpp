// One decoder run per window, under hidden names until every window is decoded.
#include "DecoderSlices.h"

#include "imagery/MrSidProbe.h"
#include "platform/FileSystem.h"
#include "shell/CommandRunner.h"
#include "shell/PathHelpers.h"
#include "tiling/pyramid/TileFiles.h"

#include <QFile>
#include <QFileInfo>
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
                           const DecodeCallbacks& callbacks)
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
    // Every window is decoded under a hidden name first and they all take
    // their own names only when every one was decoded: a run that fails
    // part-way leaves an earlier run's slices of the image as they were.
    struct Staged {
        QString out, world, stagedOut, stagedWorld;
    };
    std::vector<Staged> staged;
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
        const QString stagedOut = PartPathBeside(out, QStringLiteral("jpg"));
        const Staged s{out, WorldOf(out), stagedOut, WorldOf(stagedOut)};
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
        else if (!QFileInfo::exists(s.stagedOut))
            reason = QStringLiteral("the decoder wrote no slice");
        else if (!QFileInfo::exists(s.stagedWorld))
            reason = QStringLiteral("the decoder wrote no world file");
        if (!reason.isEmpty())
            failures.push_back({QStringLiteral("decode"), image, out, reason, 0});
    }
    // A close still waiting to be seen is seen before anything is put in
    // place, not after.
    if (!outcome.stopped && failures.empty()) {
        if (callbacks.yield)
            callbacks.yield();
        outcome.stopped = stopRequested();
    }
    for (const Staged& s : staged) {
        if (failures.empty() && !outcome.stopped) {
            const bool placed = RenameOver(s.stagedOut, s.out) && RenameOver(s.stagedWorld, s.world);
            const int error = errno;
            if (!placed)
                failures.push_back({QStringLiteral("decode"), image, s.out,
                                    QStringLiteral("the slice could not be put in place: ") + SystemReason(error), 0});
            else
                outcome.written << s.out << s.world;
        }
        QFile::remove(s.stagedOut);
        QFile::remove(s.stagedWorld);
    }
    // A decoder ended mid-window leaves its own hidden file, which its
    // pid, now gone, marks as stale.
    if (outcome.stopped)
        ClearStaleParts(classFolder);
    return outcome;
}

} // namespace zr
