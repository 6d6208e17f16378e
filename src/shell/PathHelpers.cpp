/*
 * Small helpers for "/"-separated paths and name lists. Paths are handled as plain text and
 * nothing is resolved or normalised; only DirExists looks at the file system.
 */
#include "PathHelpers.h"

#include <QFileInfo>

namespace zr {

bool DirExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo(path).isDir();
}

QString FileExtension(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    // A dot inside a folder name does not count: "a.b/c" has no extension.
    if (path.indexOf(QLatin1Char('/'), dot + 1) >= 0)
        return QString();
    return path.mid(dot + 1);
}

std::optional<QString> FolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    // For "/x" the folder is the root, so the slash itself is kept.
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

std::optional<ProjDirParts> SplitProjDir(const QString& path)
{
    const auto folder = FolderOf(path);
    if (!folder)
        return std::nullopt;
    // FolderOf succeeded, so a slash exists and the file name starts right after it:
    // "/d/pic.tar.gz" gives the folder "/d" and the name "pic.tar".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString fileName = path.mid(slash + 1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return ProjDirParts{*folder, dot < 0 ? fileName : fileName.left(dot)};
}

QString JoinPath(const QString& folder, const QString& name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString WithoutTrailingSlash(QString folder)
{
    // Checking size > 1 keeps a lone "/" as the root; "/a//" becomes "/a".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

int Searchlist(const QStringList& items, const QString& name)
{
    const QString wanted = name.toLower();
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].toLower() == wanted)
            return i;
    }
    return -1;
}

void ByteMe(int64_t& value)
{
    if (value > 255)
        value = 255;
    else if (value < 0)
        value = 0;
}

} // namespace zr
