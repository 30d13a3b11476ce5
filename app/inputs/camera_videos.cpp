/*
 * Prepares the project's videos for work on their first frames. cameraVideosOf settles which video
 * feeds which image and what to open; the caller then opens the decoders, and firstFrameTextures
 * reads through them. Both rely on one numbering, in which a video's position in opens is its
 * decoder slot.
 */
#include "inputs/camera_videos.h"

#include "OrvalisEngine.h"
#include "inputs/camera_sources.h"
#include "support/command_line.h"
#include "inputs/video_inputs.h"

namespace orvalis::app {

CameraVideos cameraVideosOf(const std::vector<std::string> &given, const ProjectSummary &project,
                            const std::string &projectPath, int n, const std::string &command, ChapterLists &lists)
{
    const CameraSources sources = assignVideos(given, project, projectPath);
    // Tested before the inputs are opened, and it catches surplus videos as well as missing ones.
    if (static_cast<int>(sources.videoOfImage.size()) != n)
        throw UsageError(command + " wants one video per camera (" + std::to_string(n) + "), or none; got " +
                         std::to_string(given.size()));
    CameraVideos videos;
    for (const VideoInput &input : openVideoInputs(sources, project, true, lists)) {
        videos.opens.push_back({input.path, input.track, input.upright});
        videos.labels.push_back(input.label);
    }
    videos.videoOfImage = sources.videoOfImage;
    return videos;
}

std::vector<uint32_t> firstFrameTextures(const CameraVideos &videos)
{
    const size_t n = videos.videoOfImage.size();
    std::vector<uint32_t> luma(videos.opens.size()), chroma(videos.opens.size());
    for (size_t v = 0; v < videos.opens.size(); ++v) {
        luma[v] = getFrameAt(static_cast<int32_t>(v), 0.0f, &chroma[v]);
        if (luma[v] == 0)
            throw CommandError(videos.labels[v] + ": no first frame");
    }
    // Two images fed by one video with luma texture 5 and chroma texture 6 give 5, 5, 6, 6, 0.
    std::vector<uint32_t> textures(2 * n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        textures[i] = luma[videos.videoOfImage[i]];
        textures[n + i] = chroma[videos.videoOfImage[i]];
    }
    return textures;
}

}  // namespace orvalis::app
