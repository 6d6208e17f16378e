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
        || samples > 4 || extras != samples - colours || (extras > 0 && !extraKinds))
        return std::nullopt;
    const auto kind = [&](int sample) { return extraKinds[sample - colours]; };
    TiffSampleRoles roles;
    roles.grey = photometric == PHOTOMETRIC_MINISBLACK;
    roles.stacked = roles.grey && samples > 1;
    int firstPlain = colours; // samples from here on must be left out
    if (roles.grey && samples > 1 && IsAlpha(kind(1))) {
        // GDAL's ALPHA=YES on a band stack: grey with the second band as alpha.
        roles.alpha = 1;
        firstPlain = 2;
    } else if (roles.grey && samples >= 3) {
        // Red, green and blue: the second and third bands declared nothing.
        if (kind(1) != EXTRASAMPLE_UNSPECIFIED || kind(2) != EXTRASAMPLE_UNSPECIFIED)
            return std::nullopt;
        roles.grey = false;
        firstPlain = 3;
    }
    if (roles.alpha < 0 && samples == 4 && firstPlain == 3 && IsAlpha(kind(3))) {
        roles.alpha = 3;
        firstPlain = 4;
    }
    for (int s = firstPlain; s < samples; ++s) {
        if (kind(s) != EXTRASAMPLE_UNSPECIFIED)
            return std::nullopt;
    }
    if (roles.alpha >= 0)
        roles.premultiplied = kind(roles.alpha) == EXTRASAMPLE_ASSOCALPHA;
    return roles;
}

} // namespace zr
