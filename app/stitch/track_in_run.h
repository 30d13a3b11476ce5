#pragma once
// --stabilise measured as the stitch runs, so the footage is decoded once: which runs do it, and
// lock on the GL render (each frame stitched unturned, its turn tracked from the picture read
// back, and stitched again turned). The CPU stitch holds its frames instead (look_ahead_turns.h).

#include "stitch/stitch_run.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::app {

class TrackInRun {
public:
    explicit TrackInRun(StitchRun &run) : run_(run) {}
    // Frame k has just been stitched on GL with no turn set: measures its turn and stitches it
    // again turned.
    void turnFrame(long k);
    // The note that says how many frames were measured.
    std::string note() const;

private:
    StitchRun &run_;
    double first_[3] = {0, 0, 0};
    long frames_ = 0, measured_ = 0;
};

// Whether a run of settings measures its turns itself (a mono equirect stitched on the CPU, 1024
// wide or more; for smooth, with a look-ahead that fits kLookAheadBytes at up to 60 frames a
// second) instead of in a first analysis pass.
bool trackedInRun(const StitchSettings &settings);

}  // namespace orvalis::app
