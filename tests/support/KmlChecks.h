#pragma once
// Checks of a KML super-overlay tree that know nothing of the writer:
// a parser for what a walker needs, the quadtree tiling rule, and a copy
// with relative hrefs for GDAL's reader.
#include <QSet>
#include <QString>
#include <ostream>
#include <string>
#include <vector>

namespace zr::test {

struct Box {
    double north = 0, south = 0, east = 0, west = 0;
    bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b);

struct Link {
    QString name;
    Box region;
    QString href;
};

// What a walker needs of one KML file.
struct KmlFile {
    bool ok = false;
    QString error;
    Box region; // the Document's own Region
    std::vector<Link> links;
    bool hasOverlay = false;
    Box overlay;
    QString icon;
};

KmlFile ParseKml(const QString& path);

// The four boxes partition the parent: shared midlines, outer edges equal.
void ExpectTiles(const Box& parent, const std::vector<Box>& children, const std::string& where);

// Copies a tree, rewriting absolute hrefs under `from` as paths relative to
// the file that holds them (GDAL resolves them so). Returns `to`.
QString RelativeCopy(const QString& from, const QString& to);

// Follows every link from the root: each link's Region equals its target's,
// the children of a node tile it, every overlay image is 256 x 256, and no
// file is reached twice. Returns the files reached and the depth.
struct KmlWalk {
    QSet<QString> reached;
    int depth = 0;         // deepest node, the root's links being level 1
    int shallowestLeaf = 0; // a tree cut whole has every leaf at its depth
    QStringList withoutOverlay; // nodes that draw no image
};
KmlWalk WalkSuperOverlay(const QString& root);

// Every *.kml file under a folder.
QStringList AllKmlFiles(const QString& folder);

} // namespace zr::test
