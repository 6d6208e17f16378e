// The quality text as a number, as an argument and as ImageMagick reads it.
#include "OutputOptions.h"

#include "platform/NumberText.h"

#include <cstdlib>

namespace zr {

double OutputOptions::quality() const
{
    return LeadingNumber(qualityText);
}

QString OutputOptions::qualityArgument() const
{
    return NumberText(quality());
}

QString OutputOptions::imageFormat() const
{
    return transparent ? QStringLiteral("PNG") : format;
}

unsigned long MagickQualityValue(const QString& argument)
{
    const QByteArray bytes = argument.toLatin1();
    return std::strtoul(bytes.constData(), nullptr, 10);
}

} // namespace zr
