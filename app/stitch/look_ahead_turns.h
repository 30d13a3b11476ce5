#pragma once
// --stabilise measured as the CPU stitch runs, with a bounded delay: each frame is stitched
// unturned and held while a thread of its own tracks it, so the tracking of one frame overlaps
// the stitch of the next. A frame is turned and written once the frames its turn depends on are
// tracked: for lock the frame itself (one frame of delay), for smooth the frames its smoothing
// window reaches ahead (three sigma, the analysis pass's own window, so the turns are those of a
// pass over the whole stitch), with one decode.

#include "stitch/stitch_run.h"

#include <cstdint>
#include <deque>
#include <future>
#include <string>
#include <vector>

namespace orvalis::app {

// Pictures held for the look-ahead, at most.
constexpr size_t kLookAheadBytes = size_t(1) << 30;

// A held frame whose turn is known: its unturned picture and the angles to turn it by.
struct TurnDue {
    long frame = 0;
    double yaw = 0, pitch = 0, roll = 0;
    std::vector<uint8_t> picture;
};

class LookAheadTurns {
public:
    LookAheadTurns(StitchRun &run, int32_t mode, double smoothSeconds);
    ~LookAheadTurns();
    LookAheadTurns(const LookAheadTurns &) = delete;
    LookAheadTurns &operator=(const LookAheadTurns &) = delete;

    // Frame k has just been stitched unturned into run.picture: holds the picture and starts its
    // tracking (run.picture is then a free picture of the same size).
    void take(long k);
    // The oldest held frame whose turn is known (every frame once the stitch has ended), handed
    // over with its turn; false when there is none. Throws CommandError when its turn cannot be had.
    bool next(bool ended, TurnDue *due);
    // A picture handed over by next, once turned, for the frames still to be held.
    void giveBack(std::vector<uint8_t> picture) { free_.push_back(std::move(picture)); }
    std::string note() const;

private:
    void finishTracking();

    StitchRun &run_;
    int32_t mode_;
    double smoothFrames_ = 0, askedFrames_ = 0;
    long reach_ = 0;                          // frames looked ahead
    std::vector<double> attitudes_;           // per frame tracked, from frame 0
    std::deque<std::vector<uint8_t>> held_;   // frames first_ .. first_ + held_.size() - 1
    std::vector<std::vector<uint8_t>> free_;
    std::future<int32_t> tracking_;           // of the last frame taken, into pending_
    double pending_[3] = {0, 0, 0};
    long first_ = 0, measured_ = 0;
};

// The frames a smoothing time of smoothFrames reaches either side of a frame.
long smoothingReach(double smoothFrames);

}  // namespace orvalis::app
