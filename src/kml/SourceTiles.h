#pragma once
#include "imagery/WorldFile.h"
#include "kml/QuadtreeBounds.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zr {

// The images a tiles folder offers as source tiles: names ending in .jpg,
// .png, .gif, .tif, .jp2 or .sid in any case, hidden files left out, in name
// order without regard to case.
QStringList ListSourceTiles(const QString& folder);

// Base name of a listed file: the name up to the first "." + ext, compared
// without regard to case (Tile.JPG -> Tile, a.jpg.b.jpg -> a).
QString TileBaseName(const QString& fileName, const QString& ext);

struct SourceTile {
    QString folder;   // where the image and its world file lie
    QString fileName; // as listed (or base + "." + ext for the project image)
    QString baseName;
    QString ext;      // lower case
};

// A tile's box from its world file: north and west keep their text; south
// and east are north + size x E and west + size x A. No half-pixel shift.
EdgeBox TileBox(const WorldFile& wf, int tileSize);

// ProjectBounds: the union of the tile boxes of a run. Ties keep the earlier
// tile; west keeps the winning tile's world-file text.
struct ProjectBounds {
    double west = 180, south = 90, east = -180, north = -90;
    QString westText = QStringLiteral("180");
    int tiles = 0;
    void add(const EdgeBox& tile);
    EdgeBox box() const; // as the root Region prints it
};

// Names of one folder, looked up without regard to case, the exact name
// preferred; the folder is listed once.
class FolderNames {
public:
    explicit FolderNames(const QString& folder);
    // The name as it is on disk, or "" when missing.
    QString find(const QString& name) const;

private:
    QSet<QString> exact_;
    QHash<QString, QString> folded_;
};

} // namespace zr
