/*
 * Copies what a KML run returns into the project state: the pyramid paths and hrefs that the run
 * set, the bounds box, and the root KML path when the run asks for it to be opened.
 */
#include "KmlProjectState.h"

namespace zr {

void StoreKmlRun(const KmlWriteResult& result, ProjectState& state)
{
    const KmlPyramidFields& f = result.fields;
    AssignIfSet(f.Level4096Path, state.Level4096Path);
    AssignIfSet(f.Level2048Path, state.Level2048Path);
    AssignIfSet(f.Level1024Path, state.Level1024Path);
    AssignIfSet(f.Sgroup1Path, state.Sgroup1Path);
    AssignIfSet(f.Sgroup2Path, state.Sgroup2Path);
    AssignIfSet(f.Level2048Href, state.Level2048Href);
    AssignIfSet(f.Level1024Href, state.Level1024Href);
    AssignIfSet(f.Sgroup1Href, state.Sgroup1Href);
    AssignIfSet(f.Sgroup2Href, state.Sgroup2Href);

    const ProjectBounds& b = result.bounds;
    // With no tiles, west, south and east are stored as an inverted box (180, 90, -180) rather
    // than taken from the bounds. North comes from the bounds in both cases.
    if (b.tiles == 0) {
        state.BoundsWest = 180;
        state.BoundsSouth = 90;
        state.BoundsEast = -180;
    } else {
        state.BoundsWest = b.westText;
        state.BoundsSouth = b.south;
        state.BoundsEast = b.east;
    }
    state.BoundsNorth = b.north;

    // The result path is replaced only when openRoot is set. Otherwise the previous value stays.
    if (result.openRoot)
        state.ResultKmlPath = result.rootPath;
}

} // namespace zr
