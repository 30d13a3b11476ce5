#pragma once
// What the two project readers share: their result codes and the owner of a rig being read,
// which becomes the loaded rig only on the results that keep it.

#include "OrvalisEngine.h"
#include "geometry/camera.h"

#include <cstdint>
#include <memory>

namespace orvalis {

constexpr int32_t kReadOk = ENG_LOAD_OK;
constexpr int32_t kReadMalformed = ENG_LOAD_COUNT_MISMATCH;  // also a wrong image count
constexpr int32_t kReadBadPitch = ENG_LOAD_BAD_PITCH;
constexpr int32_t kReadBadLens = ENG_LOAD_BAD_LENS;
constexpr int32_t kReadNoMemory = ENG_LOAD_NO_MEMORY;

// Yaw, pitch and roll of a lens line, in this order: kReadBadPitch once yaw and pitch are stored
// and the pitch is beyond 20 degrees, kReadMalformed for a number that does not fit a double or
// a yaw or roll outside the accepted range (value_ranges.h).
int32_t readOrientation(Camera &camera, const char *line);

struct RigDeleter {
    void operator()(Camera *rig) const { destroyRig(rig); }
};
using RigOwner = std::unique_ptr<Camera[], RigDeleter>;

// Ends a read: on success, a bad pitch or a bad lens the new rig replaces the loaded one; on any
// other result it is released and the loaded rig stays as it was. Returns result.
inline int32_t finishRead(RigOwner rig, int32_t count, int32_t result)
{
    if (result == kReadOk || result == kReadBadPitch || result == kReadBadLens)
        installRig(rig.release(), count);
    return result;
}

}  // namespace orvalis
