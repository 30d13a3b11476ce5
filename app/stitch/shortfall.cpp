/*
 * Stateless helpers that turn durations, limits and per-camera times into a frame count, a
 * sentence or a camera index.
 */
#include "stitch/shortfall.h"

#include "support/text.h"

#include <algorithm>
#include <cmath>

namespace orvalis::app {

long requestedFrames(double duration, long frameLimit, double outputRate)
{
    long frames = -1;
    // At least one frame is asked for: 0.01 s at 30 fps rounds to 0 and becomes 1.
    if (duration >= 0)
        frames = std::max(1L, static_cast<long>(std::lround(duration * outputRate)));
    // With both limits the smaller wins: 2 s at 30 fps and a limit of 45 give 45.
    if (frameLimit >= 0)
        frames = frames < 0 ? frameLimit : std::min(frames, frameLimit);
    return frames;
}

std::string cameraEndWords(const CameraEnd &end)
{
    if (end.camera < 0)
        return "";
    std::string words = "camera " + std::to_string(end.camera) + " (" + end.path + ") ended at " +
                        fixed(end.lastFrame, 2) + " s of its video";
    if (end.start > 0)
        words += " (" + fixed(std::max(0.0, end.lastFrame - end.start), 2) + " s after its start)";
    // A last frame well before the length the file gives is a file that stops mid-stream.
    if (end.fileDuration > end.lastFrame + 0.5)
        words += ", before the " + fixed(end.fileDuration, 2) + " s its file claims: the file is cut off or damaged";
    return words;
}

int shortestCamera(const std::vector<double> &durations, const std::vector<double> &starts, double *seconds)
{
    int shortest = -1;
    for (size_t i = 0; i < durations.size() && i < starts.size(); ++i) {
        if (durations[i] <= 0)
            continue;
        const double left = durations[i] - starts[i];
        // Until a camera is chosen *seconds is not read, so callers need not set it. Durations 10
        // and 8 with starts 5 and 1 leave 5 and 7: camera 0. A tie keeps the lower index.
        if (shortest < 0 || left < *seconds) {
            shortest = static_cast<int>(i);
            *seconds = left;
        }
    }
    return shortest;
}

}  // namespace orvalis::app
