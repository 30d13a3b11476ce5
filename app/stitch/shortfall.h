#pragma once
// Why a stitch came out shorter than planned or than asked, in words that name the camera, the
// moment and the cause; and whether the length the user asked for (--frames, --duration) was met.

#include <string>
#include <vector>

namespace orvalis::app {

struct CameraEnd {
    int camera = -1;           // -1: no camera ended early
    std::string path;
    double lastFrame = 0;      // time of its last frame, on its own clock (seconds)
    double start = 0;          // where the stitch started on its clock
    double fileDuration = 0;   // what its file says (0 when it says nothing)
};

// Frames the user asked for with --frames or --duration at the output rate, or -1 for "all".
long requestedFrames(double duration, long frameLimit, double outputRate);

// "camera 1 (b.mp4) ended at 2.00 s of its video, before the 5.00 s its file claims: the file is
// cut off or damaged"; "" when end.camera < 0.
std::string cameraEndWords(const CameraEnd &end);

// The camera whose footage from its start is shortest, by the files' durations (-1 when none
// says), and the seconds it has.
int shortestCamera(const std::vector<double> &durations, const std::vector<double> &starts, double *seconds);

}  // namespace orvalis::app
