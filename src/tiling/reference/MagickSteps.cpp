// The argument lists, built from the output options.
#include "MagickSteps.h"

#include "platform/Magick.h"
#include "shell/PathHelpers.h"
#include "tiling/base/ImageNames.h"

#include <QFile>

namespace zr {

namespace {

QString Geometry(int edge)
{
    return QStringLiteral("%1x%1").arg(edge);
}

QString ScenePattern(const QString& folder, const QString& name, const QString& ext)
{
    // Only the folder and name prefix are escaped, and the "%d." added afterwards stays a live
    // pattern: folder k, name a and extension mpc give k/a_%d.mpc, written as a_0.mpc, a_1.mpc and
    // so on.
    return MagickEscapeName(JoinPath(folder, name + QLatin1Char('_'))) + QStringLiteral("%d.") + ext;
}

void AddTransparency(QStringList& args, const OutputOptions& options)
{
    // With transparency off, nothing is added, so the list keeps no empty placeholder argument.
    if (options.transparent)
        args << QStringLiteral("-transparent") << options.transparentColor;
}

} // namespace

QStringList CropStep(const QString& input, const OutputOptions& options, int edge,
                     const QString& folder, const QString& name)
{
    // -quality comes before -crop, so each crop carries the quality into its .mpc file for the
    // steps that read it later.
    return {input,
            QStringLiteral("-quality"),
            options.qualityArgument(),
            QStringLiteral("-crop"),
            Geometry(edge),
            QStringLiteral("+repage"),
            QStringLiteral("-scene"),
            QStringLiteral("0"),
            QStringLiteral("+adjoin"),
            ScenePattern(folder, name, kCropExtension)};
}

QStringList OverviewStep(const QString& input, const OutputOptions& options,
                         const QString& folder, const QString& name)
{
    // This step differs from CropOverviewStep only by setting the quality itself, because its
    // input can be the source rather than a crop.
    QStringList args{input, QStringLiteral("-quality"), options.qualityArgument()};
    AddTransparency(args, options);
    args << QStringLiteral("-resize") << Geometry(256)
         << MagickEscapeName(FinalImagePath(folder, name, options));
    return args;
}

QStringList CropOverviewStep(const QString& input, const OutputOptions& options,
                             const QString& folder, const QString& name)
{
    QStringList args{input};
    AddTransparency(args, options);
    args << QStringLiteral("-resize") << Geometry(256)
         << MagickEscapeName(FinalImagePath(folder, name, options));
    return args;
}

QStringList TileStep(const QString& input, const OutputOptions& options, const QString& folder,
                     const QString& name, TransparencyPlace place)
{
    QStringList args{input};
    // Exactly one of the two checks adds the transparency pair, so the pair appears at most once,
    // either before or after the quality pair.
    if (place == TransparencyPlace::BeforeQuality)
        AddTransparency(args, options);
    args << QStringLiteral("-quality") << options.qualityArgument();
    if (place == TransparencyPlace::AfterQuality)
        AddTransparency(args, options);
    args << QStringLiteral("-crop") << Geometry(256) << QStringLiteral("+repage")
         << QStringLiteral("-scene") << QStringLiteral("0")
         << QStringLiteral("+adjoin") << ScenePattern(folder, name, options.imageFormat());
    return args;
}

QString CropPath(const QString& folder, const QString& name)
{
    return JoinPath(folder, name + QLatin1Char('.') + kCropExtension);
}

bool RemoveCrop(const QString& cropPath)
{
    // The cache name swaps the extension: "k/a_0.mpc" loses its three-letter "mpc" and gains
    // "cache", giving "k/a_0.cache".
    const QString cache = cropPath.left(cropPath.size() - kCropExtension.size()) + kCropCacheExtension;
    QFile::remove(cropPath);
    QFile::remove(cache);
    // Success is judged by what is left on disk, not by what QFile::remove returned, so a file
    // that was already missing counts as removed.
    return !QFile::exists(cropPath) && !QFile::exists(cache);
}

} // namespace zr
