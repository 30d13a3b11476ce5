#pragma once
// Readers of the two project kinds. Both return 0 on success, 2 when the image count differs
// from expectedCount (or the file is unreadable or malformed), 3 for a pitch beyond 20 degrees,
// 4 for an unsupported lens type and 6 when memory for the rig cannot be obtained. On 0, 3 and
// 4 the new rig is installed (the previous one released); on 2 and 6 the rig is left as it was.

#include "geometry/camera.h"

#include <cstdint>

namespace orvalis {

int32_t readPtsProject(const char *path, int32_t expectedCount);
int32_t readPtoProject(const char *path, int32_t expectedCount);

}  // namespace orvalis
