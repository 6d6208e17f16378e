#include "StagedFile.h"

#include "platform/FileSystem.h"
#include "tiling/TileFiles.h"

#include <Magick++.h>
#include <QFile>
#include <cerrno>
#include <unistd.h>

namespace zr {

StagedFile::StagedFile(const QString& target) : target(target), staged(PartFilePath(target)) {}

std::optional<ImageError> StagedFile::publish() const
{
    if (RenameOver(staged, target))
        return std::nullopt;
    const int error = errno;
    discard();
    return ImageError{QStringLiteral("unable to write image `%1': %2").arg(target, SystemReason(error)),
                      MagickCore::FileOpenError};
}

void StagedFile::discard() const
{
    ::unlink(QFile::encodeName(staged).constData());
}

ImageError StagedFile::named(ImageError error) const
{
    error.reason.replace(staged, target);
    return error;
}

} // namespace zr
