#pragma once
// Puts every camera on its first frame of the stitch: the frame at its offset plus the start
// time. The decoder seeks to the key frame before a target and steps forward by its own rule;
// the frame it lands on is checked by its time: aimed earlier when it lies more than half a
// frame late, stepped forward when early.

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::app {

struct CameraFrame {
    uint32_t luma = 0, chroma = 0;
    double time = -1;  // of the frame now in the textures (or in memory)
};

// Throws CommandError when a camera cannot reach its start. Without textures the frames are read
// into memory only (the CPU stitch with no GL context) and their texture names stay 0.
std::vector<CameraFrame> alignCameras(const std::vector<std::string> &videos, const std::vector<double> &starts,
                                      bool textures = true);

}  // namespace orvalis::app
