#pragma once
// The image-line parser of the Panotools-kind reader, exposed so that it can be run on one line.

#include "geometry/camera.h"

#include <cstdint>

namespace orvalis {

// Fills camera from its "i" line. A lens value written "=N" is copied from earlier[N], which
// must be one of the earlierCount cameras already read. Returns 0, 3 for a pitch beyond 20
// degrees, 4 for a lens type other than 2 or 3, and 2 for a malformed line: a missing or
// non-positive w, h or v, a link to a camera not yet read, or a number that does not fit.
// Missing y, p, r, a, b, c, d, e read as 0. The image mapping is left to the reader.
int32_t parsePtoImageLine(Camera &camera, const Camera *earlier, int32_t earlierCount, const char *line,
                          double panoramaExposure = 0);

}  // namespace orvalis
