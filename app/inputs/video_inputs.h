#pragma once
// The videos of a stitch as the engine opens them: each probed, its track checked, its display
// rotation honoured (frames turned upright) unless the project describes the frames as stored,
// with a note for each decision and a warning for video tracks left unused.

#include "inputs/camera_sources.h"
#include "inputs/chapter_list.h"
#include "inputs/media_probe.h"
#include "inputs/project_summary.h"

#include <string>
#include <vector>

namespace orvalis::app {

struct VideoInput {
    std::string label;     // for messages
    std::string path;      // what the engine opens
    int track = 0;
    bool upright = false;  // frames turned by the file's display rotation
    MediaInfo media;       // with the frame size as the engine delivers it (turned when upright)
};

// Throws CommandError for a video that cannot be opened or lacks its track. A video of several
// chapter files becomes a chapter list in lists.
std::vector<VideoInput> openVideoInputs(const CameraSources &sources, const ProjectSummary &project, bool quiet,
                                        ChapterLists &lists);

}  // namespace orvalis::app
