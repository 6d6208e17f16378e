#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace zr {

// True when the path names an existing folder; every failure gives false.
bool DirExists(const QString& path);

// Text after the last "." when no "/" follows it, case kept; "" otherwise.
QString FileExtension(const QString& path);

// Folder part and base name of a file path, as the main window's GetProjDir
// splits them. The folder has no trailing "/" except the root itself ("/").
// The base name is cut at the last "." of the file name; a name without one
// is taken whole.
struct ProjDirParts {
    QString folder;
    QString imageName;
};
std::optional<ProjDirParts> SplitProjDir(const QString& path);

// Folder of a path (text before its last "/", "/" for the root), or nullopt
// when it holds no "/".
std::optional<QString> FolderOf(const QString& path);

// folder + "/" + name without doubling the separator.
QString JoinPath(const QString& folder, const QString& name);

// The folder without the "/" it may end in ("/" stays the root).
QString WithoutTrailingSlash(QString folder);

// Index of the first item equal to name without regard to case, else -1.
int Searchlist(const QStringList& items, const QString& name);

// Clamps to 0..255 in place.
void ByteMe(int64_t& value);

} // namespace zr
