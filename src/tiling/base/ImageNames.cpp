// A step's input escaped for ImageMagick; a final image named by its format.
#include "ImageNames.h"

#include "platform/Magick.h"
#include "shell/PathHelpers.h"

namespace zr {

QString SourceInput(const QString& path)
{
    return MagickEscapeName(path) + QStringLiteral("[0]");
}

QString FinalImagePath(const QString& folder, const QString& name, const OutputOptions& options)
{
    return JoinPath(folder, name + QLatin1Char('.') + options.imageFormat());
}

} // namespace zr
