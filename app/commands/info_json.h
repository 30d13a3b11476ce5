#pragma once
// `orvalis info --json`: the facts of the rig table and of the map, for scripts.

#include "inputs/first_frame_gains.h"
#include "inputs/project_summary.h"
#include "rigmap/rig_map.h"

#include "geometry/camera.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::app {

// rig: the n laid-out cameras info read (order: their yaw order); field: the engine's measured
// coverage of the same project; gains: those of the videos' first frames, when videos were given.
std::string infoJson(const std::string &project, int loadResult, const Camera *rig, int n,
                     const std::vector<int32_t> &order, const ProjectSummary &summary, const CoverageField &field,
                     const FirstFrameGains *gains);

}  // namespace orvalis::app
