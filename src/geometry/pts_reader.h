#pragma once
// Pieces of the PTGui-kind reader, exposed so that they can be run on single lines.

#include "geometry/camera.h"

#include <cstdint>

namespace orvalis {

// Reads the default lens's a, b, c, d, e and v from the "o" line after a "-dummyimage" line.
// Returns 0, or 2 when v is missing or not positive or a number does not fit.
int32_t parsePtsDefaultLensLine(Camera &defaultLens, const char *line);

// Fills camera (width and height already set) from its "o" lens line. Values written "=" come
// from defaultLens, which is null when no default-lens block came before. Returns 0, 3 for a
// pitch beyond 20 degrees, 4 for a lens type other than 2 or 3, and 2 for a malformed line: a
// missing or non-positive v, a link without a default lens, a crop ("C") without four numbers
// or with no area, or a number that does not fit. Missing y, p, r, a, b, c, d, e read as 0.
int32_t parsePtsImageLine(Camera &camera, const Camera *defaultLens, const char *line);

// Width and height from the second and third space-separated pieces of an "-imgfile" line.
// False when there are fewer than three pieces or either value is not positive.
bool parsePtsImageSize(Camera &camera, const char *line);

}  // namespace orvalis
