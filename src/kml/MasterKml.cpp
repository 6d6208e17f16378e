/*
 * Writes the master KML that ties several tiles folders together, and reads back the bounds a KML
 * run stored in the project state. MasterKmlLines writes one Region over the combined bounds, then
 * one NetworkLink per folder whose href is the root that FolderRootPath names. That name must
 * therefore match the one the writers give each folder's root.
 */
#include "MasterKml.h"

#include "kml/KmlText.h"
#include "platform/NumberText.h"
#include "shell/PathHelpers.h"

namespace zr {

QString MasterKmlPath(const QString& kmlpath, const QString& projname)
{
    return JoinPath(kmlpath, projname + QStringLiteral(".kml"));
}

QString FolderRootPath(const QString& folder, const QString& projname, int index)
{
    // The trailing slash is dropped before joining; for example, folder tiles/ with project P and
    // index 2 yields tiles/P2.kml.
    return JoinPath(WithoutTrailingSlash(folder), projname + QString::number(index) + QStringLiteral(".kml"));
}

QStringList MasterKmlLines(const QString& projname, const ProjectBounds& bounds, bool high,
                           const std::vector<MasterLink>& links)
{
    KmlLines out;
    out.header(QStringLiteral("UTF-8"));
    out.add(4, QStringLiteral("<name>") + XmlEscape(projname) + QStringLiteral("</name>"));
    // Laid out as a run's root Region, which never fades.
    out.region(layout::Root, bounds.box(), high ? 384 : 0, false);
    for (const MasterLink& link : links) {
        // Unlike KmlLines::networkLink, these links have no Region block: only a name and a Link
        // are written.
        out.add(0, QStringLiteral("<NetworkLink>"));
        out.add(4, QStringLiteral("<name>") + XmlEscape(projname + QString::number(link.index))
                       + QStringLiteral("</name>"));
        out.add(4, QStringLiteral("<Link>"));
        out.add(8, QStringLiteral("<href>") + XmlEscape(FolderRootPath(link.folder, projname, link.index))
                       + QStringLiteral("</href>"));
        out.add(8, QStringLiteral("<viewRefreshMode>onRegion</viewRefreshMode>"));
        out.add(4, QStringLiteral("</Link>"));
        out.add(0, QStringLiteral("</NetworkLink>"));
    }
    out.footer();
    return out.lines();
}

EdgeBox StoredProjectBounds(const ProjectState& state)
{
    EdgeBox box;
    box.north.value = state.BoundsNorth;
    box.south.value = state.BoundsSouth.toDouble();
    box.east.value = state.BoundsEast.toDouble();
    // A west edge stored as text is parsed, falling back to LeadingNumber when the text is not a
    // whole number. The text is kept so that it prints exactly as the run printed it, for example
    // with trailing zeros.
    if (state.BoundsWest.typeId() == QMetaType::QString) {
        const QString text = state.BoundsWest.toString();
        box.west = {ParseNumber(text).value_or(LeadingNumber(text)), text};
    } else {
        box.west.value = state.BoundsWest.toDouble();
    }
    return box;
}

} // namespace zr
