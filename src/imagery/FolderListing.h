#pragma once
#include <QString>
#include <QStringList>

namespace zr {

// The image kinds a tiles folder may hold.
inline const QString kTileImagePattern = QStringLiteral("*.jpg;*.png;*.gif;*.tif;*.jp2;*.sid");

// File names (not paths) of the folder's files matching any of the
// ";"-separated patterns without regard to case, sorted by name without
// regard to case, as a file list shows them.
QStringList ListFolderFiles(const QString& folder, const QString& patterns);

// Full paths of the folder's subfolders, sorted the same way.
QStringList ListSubfolders(const QString& folder);

} // namespace zr
