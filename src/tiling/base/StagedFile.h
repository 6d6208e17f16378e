#pragma once
// A file of a cut written under a hidden name beside its own, which it takes
// (through the run's publication) only once the whole source was read well:
// a failed run leaves the file an earlier run made under that name as it was.
#include "tiling/base/CoreImages.h"

#include <QString>
#include <optional>

namespace zr {

struct StagedFile {
    StagedFile() = default;
    // A new hidden name beside target.
    explicit StagedFile(const QString& target);

    // A failure met while writing, as the user sees it: naming the file's
    // own name, not the hidden one.
    ImageError named(ImageError error) const;

    QString target;
    QString staged;
};

} // namespace zr
