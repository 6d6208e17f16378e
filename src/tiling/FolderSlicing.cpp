/*
 * Helps lay out and copy a folder's slices: it gives the slice file extension, tallies slices by
 * size class to yield the class folders in use, checks whether a copy target already holds the
 * same bytes, and copies a file whole.
 */
#include "FolderSlicing.h"

#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "shell/PathHelpers.h"
#include "tiling/SliceGrid.h"
#include "tiling/SliceSteps.h"

#include <QFileInfo>

namespace zr {

QString FolderSliceExtension(const QString& largeTileFormat)
{
    // " PNG " becomes "png"; an empty or blank format falls back to "jpg".
    const QString ext = largeTileFormat.trimmed().toLower();
    return ext.isEmpty() ? QStringLiteral("jpg") : ext;
}

void ClassTally::add(int32_t sliceSize)
{
    // 4096 counts at index 0, 2048 at 1, and every other size, 1024 among them, at 2, the order
    // filledFolders walks.
    ++counts_[sliceSize == 4096 ? 0 : sliceSize == 2048 ? 1 : 2];
}

QStringList ClassTally::filledFolders(const QString& folder, const QString& projname) const
{
    QStringList folders;
    const int32_t sizes[3] = {4096, 2048, 1024};
    for (int i = 0; i < 3; ++i) {
        if (counts_[i] != 0)
            folders << TileClassFolder(folder, projname, sizes[i]);
    }
    return folders;
}

CopyCheck CheckCopyTarget(const QString& source, const QString& folder, const QString& name)
{
    CopyCheck check;
    check.onDisk = FindFileNoCase(folder, name);
    if (check.onDisk.isEmpty()) {
        // A folder, FIFO or broken link of that name is no earlier copy either.
        const QFileInfo exact(JoinPath(folder, name));
        if (exact.exists() || exact.isSymLink()) {
            check.state = CopyTarget::DifferentFile;
            check.onDisk = exact.filePath();
        }
        // With nothing at all of that name, the check keeps its default state and an empty onDisk.
        return check;
    }
    if (QFileInfo(check.onDisk).size() != QFileInfo(source).size()) {
        check.state = CopyTarget::DifferentFile;
        return check;
    }
    const FileHead there = ReadFileHead(check.onDisk);
    const FileHead mine = ReadFileHead(source);
    // Files of equal size match only when both reads succeed and the bytes agree; a failed read
    // counts as different.
    check.state = there.ok() && mine.ok() && there.bytes == mine.bytes ? CopyTarget::SameFile
                                                                       : CopyTarget::DifferentFile;
    return check;
}

bool CopyFileWhole(const QString& source, const QString& target, QString* reason)
{
    const FileHead head = ReadFileHead(source);
    if (!head.ok()) {
        if (reason)
            *reason = head.notRegular ? QStringLiteral("it is not a regular file") : SystemReason(head.error);
        return false;
    }
    return WriteFileReplacing(target, head.bytes, reason);
}

} // namespace zr
