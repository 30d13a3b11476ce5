#pragma once
// What the remap pass does to each camera's values, in one place: nothing (the default), the
// project's photometric values, or gains the host sets (estimated from the overlaps, say).

#include "geometry/camera.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvalis {

enum class ExposureMode : int32_t { None = 0, Project = 1, Gains = 2 };

struct PhotometryState {
    ExposureMode mode = ExposureMode::None;
    std::vector<std::array<double, 3>> gains;  // per camera index, Gains mode; missing ones are 1
};

PhotometryState &photometryState();

// The correction the remap pass applies to camera index i of the rig under the current mode.
Photometry appliedPhotometry(const Camera &camera, int index);

}  // namespace orvalis
