#pragma once
// The images a split cuts, and the base names their pyramids are named after.
#include <QString>
#include <vector>

namespace zr {

// One image to be cut: where it lies, the base name N its pyramid images are
// named after, and its lower-case extension (the window's fileext).
struct SplitSource {
    QString path;
    QString baseName;
    QString fileExt;
};

// The project image: N is the image name the window shows.
SplitSource SourceOfProjectImage(const QString& projectImage, const QString& imageName);

// An item of a folder listing: N is the item up to the first "." + its
// lower-case extension, found without regard to case (Map.Sid.sid -> Map).
SplitSource SourceOfListItem(const QString& folder, const QString& item);

// SourceBaseName of a listed name.
QString SourceBaseName(const QString& item, const QString& fileExt);

// Every image of a tiles folder the cutters take (jpg, png, gif, tif, jp2,
// sid in any case), in the order the folder list shows them.
std::vector<SplitSource> ListSplitSources(const QString& folder);

} // namespace zr
