// ImageMagick's severities of damaged data and of failures, read alike for
// every reader.
#include "SourceDamage.h"

#include "platform/Magick.h"

#include <Magick++.h>
#include <QFile>

namespace zr {

bool ConvertFailed(const MagickResult& r)
{
    return !r.ok || r.severity == MagickCore::CorruptImageWarning;
}

std::optional<ImageError> RowsStopped(RowLibrary library, const QString& path, const QString& reason,
                                      CoreExceptions& ex)
{
    if (library == RowLibrary::Tiff)
        return ImageError{QStringLiteral("unable to read image `%1': %2").arg(path, reason),
                          MagickCore::CorruptImageError};
    // As ImageMagick reports damaged data, without naming where in this
    // program it was noticed.
    MagickCore::ThrowException(ex.get(), MagickCore::CorruptImageWarning, reason.toLocal8Bit().constData(),
                               ("`" + QFile::encodeName(path) + "'").constData());
    return std::nullopt;
}

bool DamageEndsStream(const MagickCore::Image* image, const MagickCore::ExceptionInfo* reading, bool cutDamaged)
{
    if (cutDamaged)
        return false;
    return image->exception.severity == MagickCore::CorruptImageWarning
        || (reading && reading->severity == MagickCore::CorruptImageWarning);
}

bool CutsWholeRead(const CoreExceptions& ex, bool cutDamaged)
{
    return ex.severity() < MagickCore::ErrorException
        && (cutDamaged || ex.severity() != MagickCore::CorruptImageWarning);
}

ReadVerdict JudgeRead(const CoreExceptions& ex, bool read, bool started, long rows, long height, bool cutDamaged)
{
    ReadVerdict v;
    const int severity = ex.severity();
    if (!read || severity >= MagickCore::ErrorException || !started) {
        ImageError e = ex.error("unable to read image");
        if (!started && e.severity == 0)
            e.severity = MagickCore::CorruptImageError;
        v.refused = e;
        return v;
    }
    if (severity == MagickCore::CorruptImageWarning)
        v.damaged = ex.error("damaged image data");
    else if (rows < height)
        // Rows the coder never gave: damaged data all the same.
        v.damaged = ImageError{QStringLiteral("the image ends after %1 of its %2 rows").arg(rows).arg(height),
                               MagickCore::CorruptImageWarning};
    // Nothing is kept of a damaged source unless it is cut as read.
    if (v.damaged && !cutDamaged)
        v.refused = v.damaged;
    return v;
}

} // namespace zr
