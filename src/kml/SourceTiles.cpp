/*
 * Gathers what a KML run takes from a tiles folder: the image files, their base names, each tile's
 * box from its world file, and the running union of those boxes. FolderNames lists a folder once,
 * so repeated lookups that ignore case are answered from memory instead of the disk.
 */
#include "SourceTiles.h"

#include "KmlText.h"

#include <QDir>

namespace zr {

QStringList ListSourceTiles(const QString& folder)
{
    const QStringList patterns{QStringLiteral("*.jpg"), QStringLiteral("*.png"),
                               QStringLiteral("*.gif"), QStringLiteral("*.tif"),
                               QStringLiteral("*.jp2"), QStringLiteral("*.sid")};
    QDir dir(folder);
    dir.setNameFilters(patterns); // QDir matches name filters without regard to case
    return dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
}

QString TileBaseName(const QString& fileName, const QString& ext)
{
    // When "." + ext is not found, the whole name comes back; for example, ext png on a.jpg gives
    // a.jpg.
    const qsizetype at = fileName.indexOf(QLatin1Char('.') + ext, 0, Qt::CaseInsensitive);
    return at < 0 ? fileName : fileName.left(at);
}

EdgeBox TileBox(const WorldFile& wf, int tileSize)
{
    EdgeBox box;
    box.north = {wf.F(), wf.northText()};
    box.west = {wf.C(), wf.westText()};
    // With a negative E, south lies below north. For example, F 50, E -0.001 and size 1024 give
    // 48.976.
    box.south = {wf.F() + double(tileSize) * wf.E(), QString()};
    box.east = {wf.C() + double(tileSize) * wf.A(), QString()};
    return box;
}

void ProjectBounds::add(const EdgeBox& tile)
{
    // The start values are inverted, so the first tile sets all four edges. Strict comparisons
    // mean a tie never replaces an earlier tile.
    if (tile.west.value < west) {
        west = tile.west.value;
        // EdgeText gives a computed west edge number text, so westText is never left empty.
        westText = EdgeText(tile.west);
    }
    if (tile.south.value < south)
        south = tile.south.value;
    if (tile.east.value > east)
        east = tile.east.value;
    if (tile.north.value > north)
        north = tile.north.value;
    ++tiles;
}

EdgeBox ProjectBounds::box() const
{
    // North is held as a number, so it prints as one even when the tile's
    // text had blanks or trailing zeros.
    return EdgeBox{{north, QString()}, {south, QString()}, {west, westText}, {east, QString()}};
}

FolderNames::FolderNames(const QString& folder)
{
    // Hidden files are included here, unlike in ListSourceTiles.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        exact_.insert(name);
        // When two names differ only in case, the later one in the listing takes the folded entry;
        // an exact match is still checked first.
        folded_.insert(name.toLower(), name);
    }
}

QString FolderNames::find(const QString& name) const
{
    if (exact_.contains(name))
        return name;
    // A missing name gives the empty QString that value() returns by default.
    return folded_.value(name.toLower());
}

} // namespace zr
