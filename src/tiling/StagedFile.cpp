// Hidden names beside the targets, renamed over them or removed.
#include "StagedFile.h"

#include "platform/FileSystem.h"
#include "tiling/pyramid/TileFiles.h"

#include <Magick++.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <unistd.h>

namespace zr {

StagedFile::StagedFile(const QString& target) : target(target), staged(PartFilePath(target)) {}

std::optional<ImageError> StagedFile::publish() const
{
    // On one file system the rename swaps the whole file in at once, replacing the earlier run's
    // file.
    if (RenameOver(staged, target))
        return std::nullopt;
    // errno is saved first, because the unlink in discard can overwrite it before the message is
    // built.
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
    // ImageMagick's reason names the hidden path it wrote to; the user sees the target's name
    // instead.
    error.reason.replace(staged, target);
    return error;
}

SetAside::SetAside(const QStringList& paths)
{
    for (const QString& path : paths) {
        QString aside;
        // A path with no file gets an empty aside: on failure the destructor removes whatever the
        // step wrote there and restores nothing.
        if (QFileInfo::exists(path)) {
            aside = PartFilePath(path);
            // One that stays where it is is not this step's to remove.
            if (!RenameOver(path, aside))
                continue;
        }
        files_.push_back({path, aside});
    }
}

std::function<void()> SetAside::WhenCalled(std::optional<SetAside>& aside, const QString& path)
{
    // aside is held by reference, so the optional must outlive the hook; path is copied.
    return [&aside, path] {
        // Only the first call sets a file aside; later calls do nothing, even with another path.
        if (!aside && !path.isEmpty())
            aside.emplace(QStringList{path});
    };
}

SetAside::~SetAside()
{
    for (const auto& [path, aside] : files_) {
        // After keep the earlier files go; otherwise the step's own file is removed and the
        // earlier one renamed back.
        if (done_) {
            if (!aside.isEmpty())
                QFile::remove(aside);
        } else {
            QFile::remove(path);
            if (!aside.isEmpty())
                RenameOver(aside, path);
        }
    }
}

} // namespace zr
