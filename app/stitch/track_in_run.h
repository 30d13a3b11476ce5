#pragma once
// --stabilise lock measured as the stitch runs: each frame is stitched unturned, its turn tracked
// from that picture and the picture then turned, so the footage is decoded once. Lock needs no
// look-ahead; the first frame's attitude is the reference.

#include "stitch/stitch_run.h"

#include <cstdint>
#include <vector>

namespace orvalis::app {

class TrackInRun {
public:
    explicit TrackInRun(StitchRun &run) : run_(run) {}
    // Frame k has just been stitched with no turn set: measures its turn and turns it (the CPU
    // picture in place, the GL render by stitching it again turned). Throws CommandError when the
    // picture cannot be turned.
    void turnFrame(long k);
    // The note that says how many frames were measured.
    std::string note() const;

private:
    StitchRun &run_;
    std::vector<uint8_t> turned_;
    double first_[3] = {0, 0, 0};
    long frames_ = 0, measured_ = 0;
};

// Whether a run of settings measures lock's turns itself (a mono equirect stitched on the CPU)
// instead of in a first analysis pass.
bool lockTrackedInRun(const StitchSettings &settings);

}  // namespace orvalis::app
