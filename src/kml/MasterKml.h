#pragma once
#include "kml/SourceTiles.h"
#include "shell/ProjectState.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace zr {

// One folder of the folder list that the master KML links to: its position
// in the list (part of its root file's name) and its path.
struct MasterLink {
    int index = 0;
    QString folder;
};

// The master KML over several tiles folders: kmlpath/projname.kml.
QString MasterKmlPath(const QString& kmlpath, const QString& projname);

// The root file the writers give folder `index` of the list.
QString FolderRootPath(const QString& folder, const QString& projname, int index);

// The lines of the master KML: a Region over the union of the folders'
// bounds (minLodPixels 384 when HIGH) and one link per folder to its root.
QStringList MasterKmlLines(const QString& projname, const ProjectBounds& bounds, bool high,
                           const std::vector<MasterLink>& links);

// ProjectBounds as the last KML run left it in the project state, with the
// west edge keeping the world-file text it was printed from.
EdgeBox StoredProjectBounds(const ProjectState& state);

} // namespace zr
