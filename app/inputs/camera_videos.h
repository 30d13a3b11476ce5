#pragma once
// The cameras' videos for info's first-frame work (exposure gains, the map over the stitched
// first frame), taken as stitch takes them: tracks, chapters, one file for several images.

#include "inputs/chapter_list.h"
#include "inputs/engine_session.h"
#include "inputs/project_summary.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::app {

struct CameraVideos {
    std::vector<DecoderOpen> opens;  // one per distinct video, in decoder index order
    std::vector<std::string> labels;
    std::vector<int> videoOfImage;   // per image of the project
};

// The given videos assigned to the project's images, opened and checked as stitch does it,
// quietly. Throws UsageError / CommandError as stitch would, and UsageError when they do not
// feed exactly n images.
CameraVideos cameraVideosOf(const std::vector<std::string> &given, const ProjectSummary &project,
                            const std::string &projectPath, int n, const std::string &command, ChapterLists &lists);

// With the videos' decoders open: the first frame of each video, as eng_render wants the names
// (luma per image, then chroma per image, then a free slot for the output). Throws CommandError.
std::vector<uint32_t> firstFrameTextures(const CameraVideos &videos);

}  // namespace orvalis::app
