#pragma once
// Which video feeds each image of the project. A video is one file, one video track of a file
// (`file.mp4#1`, for cameras that write each lens as its own track) or a list of chapter files
// played as one (`GX010042.MP4,GX020042.MP4`). One video may feed several images: a dual-fisheye
// camera's single file holds both lenses. Each video is decoded once, whatever it feeds.

#include "inputs/project_summary.h"

#include <string>
#include <vector>

namespace orvalis::app {

struct VideoSource {
    std::string label;               // as the user wrote it (or the project named it), for messages
    std::vector<std::string> files;  // in play order; one unless the camera split its recording
    int track = 0;                   // which of the file's video tracks (0 = the first)
};

struct CameraSources {
    std::vector<VideoSource> videos;  // distinct, in the order the images first use them
    std::vector<int> videoOfImage;    // per project image, an index into videos
};

// Extends every single-file video by the chapters that follow it by the usual naming.
void addFollowingChapters(CameraSources &sources);

// One command-line video: "FILE", "FILE#TRACK", "FILE1,FILE2,..." or "FILE1,FILE2#TRACK". A
// name that exists as a file is always taken whole. Throws UsageError for an empty piece.
VideoSource parseVideoArgument(const std::string &text);

// Assigns the given videos to the project's images: one per image; or, with fewer, one per file
// the images name (n"..." in the project), or one for all; or, with none, the files the images
// name, relative to the project's folder. Throws UsageError when the assignment is not clear and
// CommandError naming every named file that is missing.
CameraSources assignVideos(const std::vector<std::string> &given, const ProjectSummary &project,
                           const std::string &projectPath);

}  // namespace orvalis::app
