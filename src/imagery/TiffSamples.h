#pragma once
// What the samples of a TIFF pixel are, as the file declares them. A file
// that stores several bands under min-is-black (a band stack, as GDAL writes
// one by default, of any number of bands) shows its first three as red, green
// and blue, as GIS tools show it, unless the second or third is declared
// alpha: then it is grey. A sample past the colours is alpha only when the
// file says so (associated or unassociated); an unspecified one is left out.
#include <cstdint>
#include <optional>

namespace zr {

struct TiffSampleRoles {
    bool grey = false;          // one colour sample; else red, green, blue are samples 0, 1, 2
    int alpha = -1;             // the alpha sample, -1 without
    bool premultiplied = false; // the colours are multiplied by the alpha
};

// Of a min-is-black or RGB file, from its photometric interpretation, samples
// per pixel and extra samples (libtiff's values); nothing for other kinds or
// for samples declared in a way that shows no picture of these (two alphas).
std::optional<TiffSampleRoles> TiffSampleRolesOf(uint16_t photometric, uint16_t samples, uint16_t extras,
                                                 const uint16_t* extraKinds);

} // namespace zr
