#pragma once
// The reference engine's convert steps, and the names of its crops.
#include "tiling/base/OutputOptions.h"

#include <QString>
#include <QStringList>

namespace zr {

// The four convert argument lists of the pyramid cutters. Inputs are absolute
// paths as SourceInput gives them (sources and crops alike); outputs are escaped so that only the "%d" scene pattern is
// read as one. Every crop is followed by "+repage" so no page offset travels
// into the next step, by "-scene 0" so its pieces are numbered from 0 whatever
// scene number the input carries (a crop keeps the number it was written
// with), and by "+adjoin" so each piece gets its own file even when a "%" in
// the path hides the pattern from ImageMagick (it would put them all into one
// MPC, GIF or TIFF file).

// Crops between steps are lossless: ImageMagick's persistent pixel cache keeps
// every pixel, the alpha channel and the image's settings (its quality among
// them). Each crop is a ".mpc" file with a ".cache" file beside it.
inline const QString kCropExtension = QStringLiteral("mpc");
inline const QString kCropCacheExtension = QStringLiteral("cache");

// input, "-quality", q, "-crop", "<edge>x<edge>", "+repage", "-scene", "0",
// "+adjoin", folder/name_%d.mpc
QStringList CropStep(const QString& input, const OutputOptions& options, int edge,
                     const QString& folder, const QString& name);

// input, "-quality", q, ["-transparent", T,] "-resize", "256x256", folder/name.F
QStringList OverviewStep(const QString& input, const OutputOptions& options,
                         const QString& folder, const QString& name);

// input, ["-transparent", T,] "-resize", "256x256", folder/name.F (no quality:
// the crop carries it)
QStringList CropOverviewStep(const QString& input, const OutputOptions& options,
                             const QString& folder, const QString& name);

// input, "-quality", q, ["-transparent", T,] "-crop", "256x256", "+repage",
// "-scene", "0", "+adjoin", folder/name_%d.F; the 2048 cutter puts the
// transparency pair first.
enum class TransparencyPlace { AfterQuality, BeforeQuality };
QStringList TileStep(const QString& input, const OutputOptions& options, const QString& folder,
                     const QString& name, TransparencyPlace place = TransparencyPlace::AfterQuality);

// folder/name.mpc of a crop.
QString CropPath(const QString& folder, const QString& name);

// Removes a crop and its cache file; true when neither is left.
bool RemoveCrop(const QString& cropPath);

} // namespace zr
