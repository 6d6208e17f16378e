/*
 * Decides which KML file and which tile-pyramid folders belong to a project, using only its
 * fields. ProjectKmlPath chooses between the single image's root (or its slice folder), the master
 * KML of a folder list, and the tiles folder's root. It uses an injectable finder so lookups can
 * ignore case. ChooseProjectRun ranks the run kinds, and ProjectPyramidBases maps each kind to the
 * folders whose Tgroup1.txt marker PyramidOnDisk tests.
 */
#include "ProjectKmlPaths.h"

#include "kml/MasterKml.h"
#include "platform/TextFile.h"
#include "shell/PathHelpers.h"

#include <QFileInfo>

namespace zr {

QString FindKmlFile(const QString& folder, const QString& name)
{
    // An empty folder gives "" without searching, so the search never falls back to a relative
    // path.
    if (folder.isEmpty())
        return QString();
    return FindFileNoCase(folder, name);
}

namespace {

ProjectKml found(const QString& folder, const QString& name, const FindInFolder& find)
{
    // With no folder, the result is the default: an empty path that does not exist. Otherwise it
    // is the name as found on disk, or the joined path marked as not existing.
    if (folder.isEmpty())
        return {};
    const QString onDisk = find(folder, name);
    if (!onDisk.isEmpty())
        return {onDisk, true};
    return {JoinPath(folder, name), false};
}

bool singleImageFields(const ProjectKmlFields& f)
{
    return f.tilesdirr.isEmpty() && !f.projdir.isEmpty() && !f.imagename.isEmpty()
        && !f.Projectimage.isEmpty();
}

} // namespace

ProjectKml ProjectKmlPath(const ProjectKmlFields& f, const FindInFolder& find)
{
    if (singleImageFields(f)) {
        // For example, projdir P and imagename img look for P/img.kml first, then
        // P/imgL/<projname>.kml.
        const ProjectKml root = found(f.projdir, f.imagename + QStringLiteral(".kml"), find);
        if (root.exists)
            return root;
        // A large image was cut into slices beside it.
        return found(JoinPath(f.projdir, f.imagename + QLatin1Char('L')), f.projname + QStringLiteral(".kml"),
                     find);
    }
    if (f.Check2)
        return found(f.kmlpath, QFileInfo(MasterKmlPath(f.kmlpath, f.projname)).fileName(), find);
    return found(f.tilesdirr, f.projname + QStringLiteral(".kml"), find);
}

ProjectRun ChooseProjectRun(const ProjectKmlFields& f)
{
    // The order matters. Check6 wins over everything; a project image counts only while Check2 is
    // off; Check2 with an empty List2 falls through to OneFolder.
    if (f.Check6)
        return ProjectRun::Pair;
    if (!f.Projectimage.isEmpty() && !f.Check2)
        return ProjectRun::SingleImage;
    if (f.Check2 && !f.List2.isEmpty())
        return ProjectRun::Folders;
    return ProjectRun::OneFolder;
}

QStringList ProjectPyramidBases(const ProjectKmlFields& f)
{
    QStringList bases;
    switch (ChooseProjectRun(f)) {
    case ProjectRun::Pair:
        // At most the first two entries are used, and any image SplitProjDir cannot split is
        // skipped.
        for (const QString& image : f.List1.mid(0, 2)) {
            if (const auto parts = SplitProjDir(image))
                bases << JoinPath(parts->folder, parts->imageName);
        }
        break;
    case ProjectRun::SingleImage:
        if (!f.projdir.isEmpty() && !f.imagename.isEmpty())
            bases << JoinPath(f.projdir, f.imagename);
        break;
    case ProjectRun::Folders: bases = f.List2; break;
    case ProjectRun::OneFolder:
        if (!f.tilesdirr.isEmpty())
            bases << f.tilesdirr;
        break;
    }
    return bases;
}

bool PyramidOnDisk(const QString& base)
{
    // An empty base is never on disk, and the folder is not searched.
    return !base.isEmpty() && !FindFileNoCase(base, QStringLiteral("Tgroup1.txt")).isEmpty();
}

bool AnyPyramidOnDisk(const ProjectKmlFields& f)
{
    for (const QString& base : ProjectPyramidBases(f)) {
        if (PyramidOnDisk(base))
            return true;
    }
    return false;
}

std::optional<TileClass> ExactClass(float sizeClass4096, float sizeClass2048, float sizeClass1024)
{
    // Each flag must equal 1 exactly, and the first match wins. For example, (0, 1, 1) gives
    // Size2048, and no 1 at all gives nullopt.
    if (sizeClass4096 == 1)
        return TileClass::Size4096;
    if (sizeClass2048 == 1)
        return TileClass::Size2048;
    if (sizeClass1024 == 1)
        return TileClass::Size1024;
    return std::nullopt;
}

} // namespace zr
