#pragma once
// The exposure gains the engine measures from the overlaps of the cameras' first frames, as
// `orvalis info PROJECT VIDEO...` reports them.

#include "inputs/camera_videos.h"

#include <string>
#include <vector>

namespace orvalis::app {

struct FirstFrameGains {
    int overlaps = 0;         // pairs of cameras measured; 0: none, and the gains are all 1
    std::vector<float> rgb;   // red, green, blue per camera, keeping the rig's brightness as shot
};

// Throws CommandError when a video or the project cannot be opened.
FirstFrameGains measureFirstFrameGains(const std::string &project, int n, const CameraVideos &videos);
// Lines of text: per camera its red, green and blue gain, or why none were measured.
std::string firstFrameGainsText(const FirstFrameGains &gains);

}  // namespace orvalis::app
