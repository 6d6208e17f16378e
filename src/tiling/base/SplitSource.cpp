// Sources named as the window and the folder listing name them.
#include "SplitSource.h"

#include "kml/SourceTiles.h"
#include "shell/PathHelpers.h"

namespace zr {

SplitSource SourceOfProjectImage(const QString& projectImage, const QString& imageName)
{
    return {projectImage, imageName, FileExtension(projectImage).toLower()};
}

QString SourceBaseName(const QString& item, const QString& fileExt)
{
    return TileBaseName(item, fileExt);
}

SplitSource SourceOfListItem(const QString& folder, const QString& item)
{
    const QString ext = FileExtension(item).toLower();
    return {JoinPath(folder, item), SourceBaseName(item, ext), ext};
}

std::vector<SplitSource> ListSplitSources(const QString& folder)
{
    std::vector<SplitSource> sources;
    // The cutters and the KML writers must see the folder in the same order.
    for (const QString& item : ListSourceTiles(folder))
        sources.push_back(SourceOfListItem(folder, item));
    return sources;
}

} // namespace zr
