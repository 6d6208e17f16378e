#pragma once
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace zr {

enum class TileClass { Size1024, Size2048, Size4096 };

// Folders of a tile pyramid, relative to its base.
enum class PyramidFolder { Base, Tgroup2, Tgroup1, Sgroup1, Sgroup2 };

// base + "/Tgroup1/Sgroup1" and so on; Base gives the base itself.
QString PyramidFolderPath(const QString& base, PyramidFolder folder);

// The pyramid folders and hrefs a run stores back into the project state;
// a field this class does not set stays empty.
struct KmlPyramidFields {
    std::optional<QString> Level4096Path, Level2048Path, Level1024Path, Sgroup1Path, Sgroup2Path;
    std::optional<QString> Level2048Href, Level1024Href, Sgroup1Href, Sgroup2Href;
};

struct KmlLevel {
    PyramidFolder nodeFolder;  // its "kml" subfolder holds the level's node files
    PyramidFolder imageFolder; // the level's images
    int minLodPixels;          // of the node's Region and of the links that lead to it; level 1 follows the display order
    bool regionFades;          // the node file's own Region fades (384..1536) when HIGH
    bool linksFade;            // the links inside the node file fade when HIGH
};

// What one tile class changes in the shared writer.
struct KmlClass {
    TileClass id;
    int tileSize;
    std::vector<KmlLevel> levels; // index 0 is level 1
    bool rootLodFollowsOrder;     // root Region minLodPixels 384 when HIGH
    // Single-image runs: the 4096 class tests the project fields (tilesdirr
    // empty; projdir, imagename and Projectimage set) instead of
    // SingleImageMode, and lists the project folder for its loop bound.
    bool singleImageByFields;
    QString doneStatus;
    using Field = std::optional<QString> KmlPyramidFields::*;
    std::vector<std::pair<Field, PyramidFolder>> paths; // stored folder paths
    std::vector<std::pair<Field, PyramidFolder>> hrefs; // stored href forms

    int levelCount() const { return int(levels.size()); }
    const KmlLevel& level(int l) const { return levels[size_t(l - 1)]; }
};

const KmlClass& KmlClassFor(TileClass id);

} // namespace zr
