#pragma once
// ImageMagick's memory, map and disk limits held low, with a scratch folder
// of its own, for as long as the object lives; the earlier limits and the
// system's temporary folder come back after.
#include "platform/Magick.h"

#include <QTemporaryDir>
#include <cstdint>
#include <utility>
#include <vector>

namespace zr::test {

class HeldMagickLimits {
public:
    explicit HeldMagickLimits(uint64_t bytes);
    ~HeldMagickLimits();
    HeldMagickLimits(const HeldMagickLimits&) = delete;
    HeldMagickLimits& operator=(const HeldMagickLimits&) = delete;

    bool valid() const { return scratch_.isValid(); }
    QString scratch() const { return scratch_.path(); }

private:
    QTemporaryDir scratch_;
    std::vector<std::pair<MagickResource, uint64_t>> saved_;
};

} // namespace zr::test
