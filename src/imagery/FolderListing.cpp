/*
 * Lists a folder's plain files that match ";"-separated wildcard patterns, and its subfolders as
 * full paths, both ordered by name without regard to case.
 */
#include "FolderListing.h"

#include "shell/PathHelpers.h"

#include <QDir>
#include <algorithm>

namespace zr {

namespace {

void sortNoCase(QStringList& names)
{
    // Case-insensitive order with an exact comparison as tie-break, so "A.jpg" and "a.jpg" always
    // come out in the same order, "A.jpg" first.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
}

} // namespace

QStringList ListFolderFiles(const QString& folder, const QString& patterns)
{
    // An empty folder name yields nothing, rather than letting QDir list the current directory.
    if (folder.isEmpty())
        return {};
    QStringList wanted;
    for (const QString& p : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        wanted << p.trimmed();
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        // QDir::match ignores case, as the file lists of the other platform did.
        if (QDir::match(wanted, name))
            names << name;
    }
    sortNoCase(names);
    return names;
}

QStringList ListSubfolders(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    sortNoCase(names);
    QStringList paths;
    for (const QString& n : names)
        paths << JoinPath(folder, n);
    return paths;
}

} // namespace zr
