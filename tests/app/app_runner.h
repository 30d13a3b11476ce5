#pragma once
// Runs the orvalis command (and ffmpeg/ffprobe) as a user would, capturing its exit status and
// both output streams, and makes small media with the ffmpeg program for the tests.

#include "media_files.h"  // TempDir

#include <string>
#include <vector>

namespace orvalis::test {

struct RunResult {
    int status = -1;  // exit status; 128 + signal number when killed
    std::string out, err;
};

// Runs program with arguments (no shell), with extra environment entries "NAME=value".
RunResult runProgram(const std::string &program, const std::vector<std::string> &arguments,
                     const std::vector<std::string> &environment = {});
RunResult runOrvalis(const std::vector<std::string> &arguments, const std::vector<std::string> &environment = {});

// A fisheye-looking camera video (test pattern) with a tone, made by ffmpeg. Returns "" or the error.
std::string makeCameraVideo(const std::string &path, int size, double seconds, bool withAudio = true);
// A two-camera Panotools project (yaw 0 and 180, 190-degree full-frame fisheyes) for videos of size x size.
std::string twoCameraProject(int size, double pitch1 = 0, int lensType = 3);
void writeFile(const std::string &path, const std::string &text);
bool fileExists(const std::string &path);

// One value of ffprobe's flat output for the first video stream ("width", "nb_read_frames", ...).
std::string probeVideo(const std::string &path, const std::string &key);
// ffprobe's whole flat description of the streams, their side data included.
std::string probeStreams(const std::string &path);

}  // namespace orvalis::test
