/*
 * Saves the current Memory, Map and Disk limits, sets all three to bytes and points ImageMagick's
 * temporary path at its own scratch folder; the destructor restores the saved limits and the
 * system temporary path.
 */
#include "support/MagickLimits.h"

#include <QDir>

namespace zr::test {

HeldMagickLimits::HeldMagickLimits(uint64_t bytes)
{
    for (auto r : {MagickResource::Memory, MagickResource::Map, MagickResource::Disk})
        saved_.push_back({r, MagickLimit(r)});
    for (const auto& [r, value] : saved_)
        MagickSetLimit(r, bytes);
    MagickSetTemporaryPath(scratch_.path());
}

HeldMagickLimits::~HeldMagickLimits()
{
    for (const auto& [r, value] : saved_)
        MagickSetLimit(r, value);
    MagickSetTemporaryPath(QDir::tempPath());
}

} // namespace zr::test
