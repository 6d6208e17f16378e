#pragma once
#include "kml/SuperOverlayWriter.h"
#include "shell/ProjectState.h"

namespace zr {

// What a KML run leaves in the project state: the pyramid folders and hrefs
// its class sets, ProjectBounds (start values when no tile was written:
// west 180, south 90, east -180, north -90) and, when the root is to be
// opened, ResultKmlPath.
void StoreKmlRun(const KmlWriteResult& result, ProjectState& state);

} // namespace zr
