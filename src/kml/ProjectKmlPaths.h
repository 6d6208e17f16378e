#pragma once
#include "kml/KmlClass.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zr {

// The project fields that decide which KML file and which tile pyramids
// belong to the project.
struct ProjectKmlFields {
    QString tilesdirr;
    QString projdir;
    QString imagename;
    QString Projectimage;
    QString projname;
    QString kmlpath;
    bool Check2 = false; // "Multiple Tiles Directories"
    bool Check6 = false; // "Multi Resolution Imagery"
    QStringList List1;   // the image pair
    QStringList List2;   // the tiles folders
};

// Finds a file in a folder (the name as it is on disk) or gives "".
using FindInFolder = std::function<QString(const QString& folder, const QString& name)>;
// The default: the exact name first, then the same name in another case.
QString FindKmlFile(const QString& folder, const QString& name);

// The project's KML file, as Load in GoogleEarth opens it and the project
// reader looks for it: the image's root (or the root of its slices), the
// master KML of a folder list, or the tiles folder's root. `path` is the
// file on disk when `exists`, else the name it would have ("" when the
// project names no folder for it).
struct ProjectKml {
    QString path;
    bool exists = false;
};
ProjectKml ProjectKmlPath(const ProjectKmlFields& f, const FindInFolder& find = FindKmlFile);

// The kinds of run that Transform and Re-Generate KML choose, in their order.
enum class ProjectRun { Pair, SingleImage, Folders, OneFolder };
ProjectRun ChooseProjectRun(const ProjectKmlFields& f);

// The bases of the tile pyramids a run of this project cuts and reads.
QStringList ProjectPyramidBases(const ProjectKmlFields& f);
// A pyramid is on disk once its base holds the marker Tgroup1.txt.
bool PyramidOnDisk(const QString& base);
bool AnyPyramidOnDisk(const ProjectKmlFields& f);

// The exact size class the flags name, tested 4096, 2048, 1024.
std::optional<TileClass> ExactClass(float sizeClass4096, float sizeClass2048, float sizeClass1024);

} // namespace zr
