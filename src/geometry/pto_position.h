#pragma once
// A Panotools image line's lens position: TrX, TrY, TrZ, read as metres in the rig's frame (X to
// the right of longitude 0, Y up, Z forward towards longitude 0; rig_geometry.h). Each may be a
// number or a link "=N" to image N's value, as the lens values.

#include "geometry/camera.h"

#include <cstdint>

namespace orvalis {

// Fills camera.position and positionRead (true when the line names any of the three). False for
// a value that is no number, a link to no earlier image, or a distance beyond 10 m.
bool readPtoPosition(Camera &camera, const char *line, const Camera *earlier, int32_t earlierCount);

}  // namespace orvalis
