#pragma once
// The demo's rig: four full-frame fisheye cameras around the horizon, one of them with lens
// distortion, a lens shift and a small pitch and roll, each starting at its own time. And the
// faults the self-check plants to show that the PSNR notices them.

#include "synth/fisheye_lens.h"

#include <string>
#include <vector>

namespace orvalis::app::synth {

enum class DemoFault { None, Mirror, Roll, Yaw };

struct DemoCamera {
    FisheyeCamera lens;
    // How much later the shared sound (and everything else) occurs in this camera's file than
    // in the earliest one: the camera started recording that much earlier. Whole frames, so
    // that a camera started at its offset shows exactly the scene's time.
    double offset = 0;
    bool mirrored = false;  // the planted fault: footage flipped left to right
};

std::vector<DemoCamera> demoRig(int cameraSize);
// The project the stitch is given: the true rig, or with the planted roll or yaw fault.
std::string demoProject(const std::vector<DemoCamera> &rig, const std::vector<std::string> &videoNames,
                        DemoFault fault);
void plantFootageFault(std::vector<DemoCamera> &rig, DemoFault fault);

// Largest distance in pixels between a pixel and where the engine's forward model puts the
// direction that the footage renders there: the inverse's own check (well below a pixel).
double inverseLensError(const FisheyeCamera &camera);

}  // namespace orvalis::app::synth
