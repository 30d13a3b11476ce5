/*
 * Loads a project with its cameras' first frames and has the engine measure exposure gains where
 * the cameras overlap, then words the result as text. The measuring half makes no GL context, so
 * one must be current before the call; the text half needs nothing but the returned struct.
 */
#include "inputs/first_frame_gains.h"

#include "OrvalisEngine.h"
#include "support/command_line.h"
#include "inputs/engine_session.h"
#include "support/text.h"

namespace orvalis::app {

FirstFrameGains measureFirstFrameGains(const std::string &project, int n, const CameraVideos &videos)
{
    // Declaration order is start order: the locals are destroyed in reverse, also when a throw
    // below leaves early.
    MediaPlatform platform;
    DecoderTable decoders(videos.opens);  // also loads the GL entry points
    Engine engine;
    // At least one element, so that data() points at real storage even for n of 0.
    std::vector<int32_t> order(n > 0 ? n : 1);
    const int32_t result = eng_load(project.c_str(), n, order.data());
    if (result != ENG_LOAD_OK && result != ENG_LOAD_WIDE_OVERLAP)
        throw CommandError(project + ": the engine refused the project (load result " + std::to_string(result) + ")");
    std::vector<uint32_t> textures = firstFrameTextures(videos);
    FirstFrameGains gains;
    // Three factors per camera, preset to the neutral 1: four cameras make 12 floats.
    gains.rgb.assign(3 * static_cast<size_t>(n > 0 ? n : 0), 1.0f);
    gains.overlaps = eng_estimateGains(textures.data(), gains.rgb.data());
    return gains;
}

std::string firstFrameGainsText(const FirstFrameGains &gains)
{
    if (gains.overlaps == 0)
        return "Exposure gains of the first frames: none measured (no overlap with usable samples)\n";
    std::string text = "Exposure gains of the first frames (red green blue, keeping the rig's brightness as shot; from " +
                       std::to_string(gains.overlaps) + (gains.overlaps == 1 ? " overlap):\n" : " overlaps):\n");
    // Stops before an incomplete triple, so an empty rgb prints the heading alone.
    for (size_t i = 0; 3 * i + 2 < gains.rgb.size(); ++i)
        text += "  camera " + std::to_string(i) + ": " + fixed(gains.rgb[3 * i], 3) + " " +
                fixed(gains.rgb[3 * i + 1], 3) + " " + fixed(gains.rgb[3 * i + 2], 3) + "\n";
    return text;
}

}  // namespace orvalis::app
