// Hidden names beside the targets, removed when not placed.
#include "StagedFile.h"

#include "tiling/base/PartFiles.h"

#include <QFile>
#include <unistd.h>

namespace zr {

StagedFile::StagedFile(const QString& target) : target(target), staged(PartFilePath(target)) {}

ImageError StagedFile::named(ImageError error) const
{
    error.reason.replace(staged, target);
    return error;
}

} // namespace zr
