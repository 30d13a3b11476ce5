#include "stitch/camera_alignment.h"

#include "OrvalisEngine.h"
#include "support/command_line.h"
#include "support/console.h"
#include "inputs/frame_fetch.h"
#include "support/text.h"

#include <cmath>

namespace orvalis::app {

std::vector<CameraFrame> alignCameras(const std::vector<std::string> &videos, const std::vector<double> &starts,
                                      bool textures)
{
    std::vector<CameraFrame> frames(videos.size());
    for (size_t i = 0; i < videos.size(); ++i) {
        int32_t index = static_cast<int32_t>(i);
        double target = starts[i];
        double duration = getVideoDuration(index);
        std::string camera = "camera " + std::to_string(i) + " (" + videos[i] + ")";
        if (duration > 0 && target >= duration)
            throw CommandError(camera + ": its video lasts " + fixed(duration, 3) + " s, which ends before its start at " +
                               fixed(target, 3) + " s (offset plus start time)");
        CameraFrame &frame = frames[i];
        float rate = getVideoFrameRate(index);
        double period = rate > 0 ? 1.0 / rate : 1.0 / 30;
        // getFrameAt(t) seeks to t and then reads the frame after the one it landed on, so it is
        // aimed one frame early; the time of the frame it loads tells whether that held.
        double aim = target - period;
        bool loaded = false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            loaded = fetchFrameAt(index, aim, textures, &frame.luma, &frame.chroma);
            frame.time = loaded ? getCurrTime(index) : -1;
            if (!loaded || frame.time <= target + period / 2)
                break;
            aim -= frame.time - target;
        }
        if (!loaded)
            throw CommandError(camera + ": cannot seek to " + fixed(target, 3) + " s");
        // Bounded: a file cannot hold more frames before the target than its length allows.
        long steps = static_cast<long>(target / period) + 2;
        while (frame.time >= 0 && frame.time < target - period / 2 && steps-- > 0) {
            uint32_t chroma = 0, luma = 0;
            if (!fetchNextFrame(index, textures, false, &luma, &chroma))
                break;
            frame.luma = luma;
            frame.chroma = chroma;
            frame.time = getCurrTime(index);
        }
        if (frame.time < 0)
            throw CommandError(camera + ": no frame at " + fixed(target, 3) + " s (the video ended)");
        if (std::fabs(frame.time - target) > period / 2)
            printNote(camera + " starts at its frame of " + fixed(frame.time, 3) + " s, not " + fixed(target, 3) + " s");
    }
    return frames;
}

}  // namespace orvalis::app
