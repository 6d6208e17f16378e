// Class tallies, copy checks and orphan grids, from folder listings.
#include "FolderSlicing.h"

#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "shell/PathHelpers.h"
#include "tiling/slices/SliceGrid.h"
#include "tiling/slices/SliceSteps.h"
#include "imagery/WorldFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <map>

namespace zr {

// Whitespace around the format is dropped first, so a format of only spaces counts as none and
// gives "jpg".
QString FolderSliceExtension(const QString& largeTileFormat)
{
    const QString ext = largeTileFormat.trimmed().toLower();
    return ext.isEmpty() ? QStringLiteral("jpg") : ext;
}

void ClassTally::add(int32_t sliceSize)
{
    // Any edge other than 4096 and 2048 counts in the third slot, the same as 1024, just as
    // SliceClassLetter gives C for any other edge.
    ++counts_[sliceSize == 4096 ? 0 : sliceSize == 2048 ? 1 : 2];
}

QStringList ClassTally::filledFolders(const QString& folder, const QString& projname) const
{
    QStringList folders;
    // Indexed in the same order add() fills counts_, so slot i is reported under the folder of
    // sizes[i].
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
    // When the lookup finds nothing, the state stays Free unless the exact path holds something
    // that is not a file.
    if (check.onDisk.isEmpty()) {
        // A folder, FIFO or broken link of that name is no earlier copy either.
        const QFileInfo exact(JoinPath(folder, name));
        // exists() follows links, so a broken link fails it; isSymLink() catches that case.
        if (exact.exists() || exact.isSymLink()) {
            check.state = CopyTarget::NotAFile;
            check.onDisk = exact.filePath();
        }
        return check;
    }
    // Differing sizes decide DifferentFile without reading either file.
    if (QFileInfo(check.onDisk).size() != QFileInfo(source).size()) {
        check.state = CopyTarget::DifferentFile;
        return check;
    }
    const FileHead there = ReadFileHead(check.onDisk);
    const FileHead mine = ReadFileHead(source);
    // A read that fails on either side counts as DifferentFile, never SameFile.
    check.state = there.ok() && mine.ok() && there.bytes == mine.bytes ? CopyTarget::SameFile
                                                                       : CopyTarget::DifferentFile;
    return check;
}

QStringList OrphanSlices(const QString& classFolder, const QStringList& imageStems)
{
    // The greedy stem takes everything up to the last underscore ("a_b_3.jpg" gives stem "a_b", k
    // 3), and the number must have no leading zero, so "a_03.jpg" never matches.
    static const QRegularExpression kSlice(QStringLiteral("^(.+)_(0|[1-9][0-9]*)\\.(jpg|png|gif|tif)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QStringList files = QDir(classFolder).entryList(QDir::Files);
    QHash<QString, QString> folded; // world files found without regard to case, the exact name first
    for (const QString& file : files) {
        // An all-lower-case spelling replaces any other spelling already stored for the same
        // folded name.
        if (!folded.contains(file.toLower()) || file == file.toLower())
            folded.insert(file.toLower(), file);
    }
    // Gives the exact name when it is listed, else a case variant, else an empty string.
    const auto find = [&](const QString& name) { return files.contains(name) ? name : folded.value(name.toLower()); };
    struct Grid {
        std::map<int, QStringList> slices; // k -> the slice and its world file
    };
    std::map<QString, Grid> grids;
    for (const QString& file : files) {
        const QRegularExpressionMatch m = kSlice.match(file);
        if (!m.hasMatch() || imageStems.contains(m.captured(1)))
            continue;
        bool ok = false;
        const int k = m.captured(2).toInt(&ok);
        const QString world = find(m.captured(1) + QLatin1Char('_') + m.captured(2) + QLatin1Char('.')
                                         + getworldfile(m.captured(3)));
        // An overflowing number or a slice without its world file leaves that slice out, which can
        // make its grid gapped.
        if (!ok || world.isEmpty())
            continue;
        QStringList& entry = grids[m.captured(1)].slices[k];
        // The first format met in listing order keeps the number; a later one is skipped.
        if (!entry.isEmpty())
            continue; // two formats of one number: not one grid
        entry << file << world;
    }
    QStringList orphans;
    for (const auto& [stem, grid] : grids) {
        // A whole grid, numbered from 0 without a gap.
        if (grid.slices.rbegin()->first != int(grid.slices.size()) - 1)
            continue;
        for (const auto& [k, pair] : grid.slices) {
            for (const QString& file : pair)
                orphans << JoinPath(classFolder, file);
        }
    }
    return orphans;
}

bool CopyFileWhole(const QString& source, const QString& target, QString* reason)
{
    const FileHead head = ReadFileHead(source);
    if (!head.ok()) {
        // A source that is not a regular file is reported as such; any other read failure gives
        // the system's reason.
        if (reason)
            *reason = head.notRegular ? QStringLiteral("it is not a regular file") : SystemReason(head.error);
        return false;
    }
    return WriteFileReplacing(target, head.bytes, reason);
}

} // namespace zr
