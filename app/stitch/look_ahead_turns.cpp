/*
 * Delays stitched pictures until the rig's turn for each can be computed. take queues a picture
 * and starts one asynchronous tracking task; the following take, or next once the stitch has
 * ended, collects the attitude through finishTracking. next then releases pictures in frame order
 * as soon as enough attitudes are in. Frames must be taken consecutively from 0, since attitudes_
 * is indexed by frame number.
 */
#include "stitch/look_ahead_turns.h"

#include "OrvalisEngine.h"
#include "support/command_line.h"
#include "support/text.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvalis::app {

long smoothingReach(double smoothFrames)
{
    // The smoothing's sigma is a quarter of the time and its window three sigma; one more for rounding.
    return static_cast<long>(std::ceil(3 * (smoothFrames / 4))) + 1;
}

LookAheadTurns::LookAheadTurns(StitchRun &run, int32_t mode, double smoothSeconds) : run_(run), mode_(mode)
{
    if (mode_ != STABILISE_SMOOTH)
        return;
    askedFrames_ = smoothFrames_ = smoothSeconds * run.report.frameRate;
    reach_ = smoothingReach(smoothFrames_);
    const size_t bytes = std::max<size_t>(run.picture.size(), 1);
    // Footage faster than the run planned for: the smoothing shortened to the look-ahead that fits.
    const long fits = static_cast<long>(kLookAheadBytes / bytes) - 3;
    if (reach_ > fits) {
        reach_ = std::max(1L, fits);
        // Inverts smoothingReach: a reach of 24 gives 23 * 4 / 3 = 30.67 frames, whose three sigma
        // are 23 again.
        smoothFrames_ = std::max(0.0, static_cast<double>(reach_ - 1) * 4 / 3);
    }
}

LookAheadTurns::~LookAheadTurns()
{
    // The task reads a held picture and writes pending_, so it must end before the members go.
    if (tracking_.valid())
        tracking_.wait();
}

void LookAheadTurns::finishTracking()
{
    if (!tracking_.valid())
        return;
    // get() waits for the task and leaves tracking_ invalid, so a second call adds nothing. The
    // attitude is stored even when the frame does not count as measured: a gap would shift the
    // index of the frames after it.
    if (tracking_.get() > 0)
        ++measured_;
    attitudes_.insert(attitudes_.end(), pending_, pending_ + 3);
}

void LookAheadTurns::take(long k)
{
    finishTracking();  // the tracker takes the frames in order
    if (k == 0)
        eng_resetRotationTrack();
    std::vector<uint8_t> spare;
    if (!free_.empty()) {
        spare = std::move(free_.back());
        free_.pop_back();
    } else {
        spare.resize(run_.picture.size());
    }
    held_.push_back(std::move(run_.picture));
    run_.picture = std::move(spare);
    // The held picture's bytes stay where they are until it is turned, after this tracking ends.
    const uint8_t *luma = held_.back().data();
    const int W = run_.report.width, H = run_.report.height;
    tracking_ = std::async(std::launch::async,
                           [this, luma, W, H] { return eng_trackRotation(luma, W, H, W, pending_); });
}

bool LookAheadTurns::next(bool ended, TurnDue *due)
{
    if (ended)
        finishTracking();
    const long tracked = static_cast<long>(attitudes_.size() / 3);
    // With a reach of 24, frame 0 waits for attitudes 0 to 24, so it is released after take(25)
    // has collected the last of them. Lock has reach 0 and waits only for the frame's own
    // attitude.
    if (held_.empty() || first_ >= tracked || (!ended && tracked - 1 < first_ + reach_))
        return false;
    const long t = first_;
    double turn[3] = {0, 0, 0};
    if (mode_ == STABILISE_SMOOTH) {
        // The window is cut at both ends of the stitch. For frame 100 with reach 24 it runs from
        // 76 to 124, 49 frames, and the frame's own turn starts at index 3 * 24 = 72.
        const long start = std::max(0L, t - reach_), end = std::min(tracked - 1, t + reach_);
        const long count = end - start + 1;
        std::vector<double> turns(static_cast<size_t>(3 * count));
        if (!eng_stabiliseRotations(attitudes_.data() + 3 * start, static_cast<int32_t>(count), STABILISE_SMOOTH,
                                    smoothFrames_, turns.data()))
            throw CommandError("the rig's turns could not be smoothed");
        std::copy(turns.begin() + 3 * (t - start), turns.begin() + 3 * (t - start) + 3, turn);
    } else {
        // Lock needs just frame 0 as the reference and frame t, so its cost per frame does not
        // grow with the stitch.
        const double pair[6] = {attitudes_[0], attitudes_[1], attitudes_[2],
                                attitudes_[3 * t], attitudes_[3 * t + 1], attitudes_[3 * t + 2]};
        double turns[6];
        if (!eng_stabiliseRotations(pair, 2, STABILISE_LOCK, 0, turns))
            throw CommandError("the rig's turn at frame " + std::to_string(t) + " could not be held");
        std::copy(turns + 3, turns + 6, turn);
    }
    due->frame = t;
    due->yaw = turn[0];
    due->pitch = turn[1];
    due->roll = turn[2];
    due->picture = std::move(held_.front());
    held_.pop_front();
    ++first_;
    return true;
}

std::string LookAheadTurns::note() const
{
    std::string note = "stabilise: " + std::string(mode_ == STABILISE_SMOOTH ? "smooth" : "lock") +
                       ", the rig's rotation from the footage (" + std::to_string(measured_) + " of " +
                       std::to_string(attitudes_.size() / 3) + " frames measured, as they were stitched";
    if (mode_ == STABILISE_SMOOTH)
        note += ", " + std::to_string(reach_) + " frames looked ahead";
    note += ")";
    if (smoothFrames_ < askedFrames_)
        note += "; smoothed over " + fixed(smoothFrames_ / run_.report.frameRate, 2) +
                " s, what the look-ahead held in memory allows";
    return note;
}

}  // namespace orvalis::app
