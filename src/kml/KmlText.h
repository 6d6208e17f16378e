#pragma once
#include "QuadtreeBounds.h"

#include <QString>
#include <QStringList>

namespace zr {

inline const QString kKml21Namespace = QStringLiteral("http://earth.google.com/kml/2.1");

// &, < and > as entities, so names and paths of any kind leave the file well-formed.
QString XmlEscape(const QString& text);

// An edge as printed: the world-file text when it carries one, else the number text.
QString EdgeText(const BoxEdge& edge);

// base + "/" + rest with a single "/" at the joint.
QString JoinHref(const QString& base, const QString& rest);

// The leading blanks of each line of a Region block; -1: not written.
struct RegionLayout {
    int region, box, north, south, east, west, minAltitude, maxAltitude, boxEnd, lod;
    int minLod; // -1: 12 blanks for 384, 7 for 0 (the blocks that follow the display order)
    int maxLod, fades, lodEnd, regionEnd;
};

// The root document, a root link, a level-1 file, a link in a level-1 file,
// a level-2 file, a link in a level-2 file, a file of level 3 or deeper and
// a link in one.
namespace layout {
inline constexpr RegionLayout Root{4, 8, 12, 8, 8, 8, 12, 12, 8, 8, -1, 12, 12, 8, 4};
inline constexpr RegionLayout RootLink{4, 8, 0, 0, 0, 0, 4, 4, 8, 8, -1, 12, -1, 8, 8};
inline constexpr RegionLayout Level1File{3, 0, 0, 0, 0, 0, 4, 4, 1, 1, -1, 0, 0, 0, 0};
inline constexpr RegionLayout Level1Link{4, 3, 0, 0, 0, 0, 7, 7, 3, 3, 7, 7, 0, 3, 3};
inline constexpr RegionLayout Level2File{5, 1, 0, 0, 0, 0, 5, 5, 1, 1, 5, 5, 0, 1, 2};
inline constexpr RegionLayout Level2Link{7, 11, 0, 0, 0, 0, 15, 15, 11, 11, 15, 15, 0, 11, 8};
inline constexpr RegionLayout DeepFile{5, 1, 11, 11, 11, 11, 5, 5, 1, 1, 5, 5, 0, 1, 2};
inline constexpr RegionLayout DeepLink{7, 11, 11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 0, 11, 8};
} // namespace layout

// Leading blanks of the lines of a NetworkLink around its Region.
struct LinkLayout {
    int networkLink, name, link, href, refresh, linkEnd, networkLinkEnd;
};
namespace layout {
inline constexpr LinkLayout RootLinkFrame{0, 4, 4, 8, 8, 4, 0};
inline constexpr LinkLayout Level1LinkFrame{0, 0, 0, 0, 0, 0, 0};
inline constexpr LinkLayout DeepLinkFrame{0, 3, 7, 11, 12, 7, 4};
} // namespace layout

// Collects the lines of one KML file.
class KmlLines {
public:
    void add(int blanks, const QString& text);
    // The three opening lines; encoding "UTF-8" for the root, "utf-8" for nodes.
    void header(const QString& encoding);
    void footer();
    void region(const RegionLayout& layout, const EdgeBox& box, int minLodPixels, bool fades);
    void networkLink(const LinkLayout& frame, const RegionLayout& region, const QString& name,
                     const EdgeBox& box, int minLodPixels, bool fades, const QString& href);
    // edgeBlanks: 0 on levels 1 and 2, 11 deeper down.
    void groundOverlay(int drawOrder, const QString& iconHref, const EdgeBox& box, int edgeBlanks);

    const QStringList& lines() const { return lines_; }

private:
    QStringList lines_;
};

} // namespace zr
