#include "TiffSamples.h"

#include <tiffio.h>

namespace zr {

namespace {

bool IsAlpha(uint16_t kind)
{
    return kind == EXTRASAMPLE_ASSOCALPHA || kind == EXTRASAMPLE_UNASSALPHA;
}

} // namespace

std::optional<TiffSampleRoles> TiffSampleRolesOf(uint16_t photometric, uint16_t samples, uint16_t extras,
                                                 const uint16_t* extraKinds)
{
    // Every sample past the colours is an extra sample, declared one way or another.
    const int colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if ((photometric != PHOTOMETRIC_RGB && photometric != PHOTOMETRIC_MINISBLACK) || samples < colours
        || extras != samples - colours || (extras > 0 && !extraKinds))
        return std::nullopt;
    const auto kind = [&](int sample) { return extraKinds[sample - colours]; };
    TiffSampleRoles roles;
    roles.grey = photometric == PHOTOMETRIC_MINISBLACK;
    int firstExtra = colours;
    // Red, green and blue unless the second or third band is alpha (GDAL's
    // ALPHA=YES marks the second).
    if (roles.grey && samples >= 3 && !IsAlpha(kind(1)) && !IsAlpha(kind(2))) {
        roles.grey = false;
        firstExtra = 3;
    }
    for (int s = firstExtra; s < samples; ++s) {
        if (IsAlpha(kind(s)) && roles.alpha < 0)
            roles.alpha = s;
        else if (kind(s) != EXTRASAMPLE_UNSPECIFIED)
            return std::nullopt;
    }
    if (roles.alpha >= 0)
        roles.premultiplied = kind(roles.alpha) == EXTRASAMPLE_ASSOCALPHA;
    return roles;
}

} // namespace zr
