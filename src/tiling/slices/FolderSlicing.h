#pragma once
// A folder run's slicing: the class folders it fills, copies of exact squares,
// and the slices an earlier run left of images gone from the folder.
#include "imagery/SizeClass.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace zr {

// Slices of a folder run and their world files share one extension: the
// options dialog's large-tile format, lower-cased ("jpg" when none is set).
QString FolderSliceExtension(const QString& largeTileFormat);

// What a folder run put into each class folder (A 4096, B 2048, C 1024).
class ClassTally {
public:
    void add(int32_t sliceSize);
    // The class folders that received something, in the order A, B, C.
    QStringList filledFolders(const QString& folder, const QString& projname) const;

private:
    int counts_[3] = {0, 0, 0};
};

// A file about to be copied under a name in a folder where a file of that
// name (in any case) may be: an earlier copy, or a file of the user's.
enum class CopyTarget {
    Free,          // nothing of that name
    SameFile,      // the same bytes: copied before
    DifferentFile, // another file of that name: an earlier copy, to be replaced
    NotAFile,      // a folder, FIFO or broken link of that name: no copy, never replaced
};
struct CopyCheck {
    CopyTarget state = CopyTarget::Free;
    QString onDisk; // the file of that name as it is on disk, when there is one
};
CopyCheck CheckCopyTarget(const QString& source, const QString& folder, const QString& name);

// The slices an earlier folder run left in a class folder for an image the
// tiles folder no longer holds: a whole grid <stem>_0 ... <stem>_<n-1> of a
// slice format, each with its world file beside it, whose stem no image of
// the folder has (imageStems: the base names of the folder's images). The
// slices with their world files; anything else is never listed.
QStringList OrphanSlices(const QString& classFolder, const QStringList& imageStems);

// Copies source to target through a temporary file beside it, so a failed
// copy leaves no partial file; false with the reason.
bool CopyFileWhole(const QString& source, const QString& target, QString* reason);

} // namespace zr
