#pragma once
// Renders a demo camera's frames from the scene: each pixel shows the direction that the
// inverse lens model gives for the pixel's centre, at the scene time of the frame.

#include "synth/demo_rig.h"
#include "synth/scene.h"

#include <cstdint>
#include <vector>

namespace orvalis::app::synth {

class CameraFootage {
public:
    explicit CameraFootage(const DemoCamera &camera);
    // Packed RGB rows, top row first, of the picture at scene time t.
    void render(double sceneTime, uint8_t *rgb) const;

private:
    int width_, height_;
    std::vector<SceneDirection> directions_;
    std::vector<uint8_t> valid_;
};

}  // namespace orvalis::app::synth
