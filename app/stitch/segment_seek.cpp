#include "stitch/segment_seek.h"

#include "OrvalisEngine.h"
#include "support/command_line.h"
#include "inputs/frame_fetch.h"
#include "support/text.h"

namespace orvalis::app {

std::vector<CameraFrame> seekCameras(const std::vector<CameraFrame> &first, double elapsed, bool textures)
{
    std::vector<CameraFrame> standing;
    for (size_t i = 0; i < first.size(); ++i) {
        const int slot = static_cast<int>(i);
        const double target = first[i].time + elapsed;
        float rate = getVideoFrameRate(slot);
        double period = rate > 0 ? 1.0 / rate : 1.0 / 30;
        // The clock only steps forward, so the decoder must land before the frame to show: a
        // seek lands on a key frame and reads on, and its first read may come out a frame late.
        double aim = target - 2 * period;
        uint32_t luma = 0, chroma = 0;
        bool loaded = false;
        double landed = -1;
        for (int attempt = 0; attempt < 4; ++attempt) {
            // Near a camera's first frames the aim goes below 0, as the first frame's own seek does.
            loaded = fetchFrameAt(slot, aim, textures, &luma, &chroma);
            landed = loaded ? getCurrTime(slot) : -1;
            if (!loaded || landed <= target - period / 4 || aim < -4 * period)
                break;
            aim -= (landed - target) + 2 * period;
        }
        if (!loaded || landed < 0)
            throw CommandError("camera " + std::to_string(i) + ": cannot seek to " + fixed(target, 3) + " s");
        if (landed > target)
            throw CommandError("camera " + std::to_string(i) + ": its seek to " + fixed(target, 3) +
                               " s lands late, at " + fixed(landed, 3) + " s");
        CameraClock clock(slot, first[i].time, landed, luma, chroma, !textures);
        if (!clock.showAt(elapsed))
            throw CommandError("camera " + std::to_string(i) + ": no frame at " + fixed(target, 3) +
                               " s (the video ended)");
        standing.push_back({clock.luma(), clock.chroma(), clock.frameTime()});
    }
    return standing;
}

}  // namespace orvalis::app
