#include "stitch/frame_clock.h"

#include "OrvalisEngine.h"
#include "inputs/frame_fetch.h"

namespace orvalis::app {
namespace {

// Frame times reach us as single-precision seconds: the margin covers their rounding (a quarter
// of a millisecond an hour in) and no more, since a 29.97 fps camera's frames start only 33 us
// later per frame than a 30 fps output's.
double slackAt(double time) { return 2e-6 + 2.5e-7 * (time < 0 ? -time : time); }

// The span of the frame the camera stands on: its own duration, else one frame of its rate.
double spanOf(int slot)
{
    float duration = getFrameDuration(slot);
    if (duration > 0)
        return duration;
    float rate = getVideoFrameRate(slot);
    return rate > 0 ? 1.0 / rate : 1.0 / 30;
}

}  // namespace

CameraClock::CameraClock(int slot, double firstTime, uint32_t luma, uint32_t chroma, bool inMemory)
    : CameraClock(slot, firstTime, firstTime, luma, chroma, inMemory)
{
}

CameraClock::CameraClock(int slot, double firstTime, double frameTime, uint32_t luma, uint32_t chroma, bool inMemory)
    : slot_(slot), first_(firstTime), time_(frameTime), duration_(spanOf(slot)), inMemory_(inMemory), luma_(luma),
      chroma_(chroma)
{
}

bool CameraClock::showAt(double elapsed)
{
    const double target = first_ + elapsed;
    const double slack = slackAt(target);
    bool moved = false;
    // Bounded by the file: every pass reads one frame, and the read past the last one ends it.
    while (time_ + duration_ <= target + slack) {
        // A frame is stepped over without its upload only when the one after it, at this frame's
        // duration, still starts half a frame before the target: a variable rate may stretch it.
        double next = time_ + duration_;
        bool skip = next + 1.5 * duration_ <= target + slack;
        if (!readNext(skip))
            return false;
        moved = true;
    }
    if (!uploaded_ && !loadSkippedFrame())
        return false;
    if (!moved)
        ++repeats_;
    return true;
}

bool CameraClock::readNext(bool skip)
{
    uint32_t chroma = chroma_;
    uint32_t luma = luma_;
    const bool read = fetchNextFrame(slot_, !inMemory_, skip, &luma, &chroma);
    // The read that meets the end returns the old textures with the time -1.
    float time = getCurrTime(slot_);
    if (!read || time < 0)
        return false;
    ++reads_;
    previous_ = time_;
    time_ = time;
    duration_ = spanOf(slot_);
    uploaded_ = !skip;
    if (!skip) {
        luma_ = luma;
        chroma_ = chroma;
    }
    return true;
}

// A stepped-over frame turned out to be the one to show (the next came later than its
// predecessor's duration said): getFrameAt on the frame before it loads the frame after that.
bool CameraClock::loadSkippedFrame()
{
    uint32_t chroma = 0, luma = 0;
    const bool read = fetchFrameAt(slot_, previous_, !inMemory_, &luma, &chroma);
    float time = getCurrTime(slot_);
    if (!read || time < 0)
        return false;
    luma_ = luma;
    chroma_ = chroma;
    time_ = time;
    duration_ = spanOf(slot_);
    uploaded_ = true;
    return true;
}

}  // namespace orvalis::app
