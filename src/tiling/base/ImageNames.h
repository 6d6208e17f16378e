#pragma once
// How an image file is named to ImageMagick as a convert step's input, and
// the path of a final image of a pyramid, whichever engine or slicer makes it.
#include "tiling/base/OutputOptions.h"

#include <QString>

namespace zr {

// How an image is named as a step's input: its first frame only (a GeoTIFF
// may carry reduced copies of itself as further pages; without a frame a
// "[1]" inside the name is taken for one), and with the frame given,
// ImageMagick reads "%" in the name as a pattern, so it is escaped.
QString SourceInput(const QString& path);

// folder/name.F of a final image.
QString FinalImagePath(const QString& folder, const QString& name, const OutputOptions& options);

} // namespace zr
