#pragma once
// The demo's measure of the stitch: PSNR of a stitched equirectangular frame against the scene
// at the same time, over latitudes -60..+60 degrees (the engine's remap tables leave bands at
// 63..72 degrees empty by design, and near the poles every camera is at its edge). Besides the
// whole band it reports the worst of the sectors centred on each camera's yaw, so that one
// wrong camera shows even when the other three are right.

#include "synth/scene.h"

#include <cstdint>
#include <vector>

namespace orvalis::app::synth {

struct PsnrResult {
    double overall = 0;               // dB
    std::vector<double> perCamera;    // dB, per camera's sector
};

class PsnrMeter {
public:
    // cameraYaws in degrees; the frame is width x height, 360 x 180 degrees.
    PsnrMeter(int width, int height, const std::vector<double> &cameraYaws);
    // rgba: rows top to bottom.
    void add(const std::vector<uint8_t> &rgba, double sceneTime);
    PsnrResult result() const;

private:
    int width_, height_, firstRow_, lastRow_;
    std::vector<SceneDirection> directions_;  // rows firstRow_..lastRow_
    std::vector<int> sectorOfColumn_;
    std::vector<double> squaredError_, samples_;
};

}  // namespace orvalis::app::synth
