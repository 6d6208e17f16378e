#include "LargeImageCut.h"

namespace zr {

std::vector<StepFailure> CutLargeImage(const LargeImageCut& cut)
{
    return CutLargeImageWithArgumentLists(cut);
}

std::vector<StepFailure> CutLargeImageWithArgumentLists(const LargeImageCut& cut)
{
    // Slices no world file can place are not cut (this only reports why).
    if (cut.names.worldPath(0).isEmpty())
        return RebuildAndPlaceSlices(cut.grid, cut.names, cut.world);
    if (auto failure = CutSlices(cut.image, cut.grid.size, cut.names))
        return {*failure};
    return RebuildAndPlaceSlices(cut.grid, cut.names, cut.world);
}

} // namespace zr
