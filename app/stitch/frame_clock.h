#pragma once
// Frames by time: output frame k stands at time k / rate after the stitch's start, and every
// camera shows the frame whose time span [time, time + duration) holds that moment on its own
// clock. A camera at another rate, or with a variable rate, so repeats or skips frames and stays
// in step however long the stitch runs; counting frames would let it drift.

#include <cstdint>

namespace orvalis::app {

class CameraClock {
public:
    // slot: the camera's decoder slot, already on its first frame of the stitch (at firstTime,
    // seconds on the camera's clock, in the textures luma/chroma). inMemory: frames are read into
    // memory only, for the CPU stitch, and the textures are not kept current (nor needed).
    CameraClock(int slot, double firstTime, uint32_t luma, uint32_t chroma, bool inMemory = false);
    // The same clock, but with the decoder standing on an earlier or later frame at frameTime
    // (a segment of a farm plan seeks near its first frame instead of reading up to it).
    CameraClock(int slot, double firstTime, double frameTime, uint32_t luma, uint32_t chroma, bool inMemory);

    // Moves to the frame that holds firstTime + elapsed; false once the video has ended before it.
    bool showAt(double elapsed);

    uint32_t luma() const { return luma_; }
    uint32_t chroma() const { return chroma_; }
    double frameTime() const { return time_; }
    long framesRead() const { return reads_; }
    long framesRepeated() const { return repeats_; }

private:
    bool readNext(bool skip);
    bool loadSkippedFrame();

    int slot_;
    double first_;
    double time_;           // of the frame the decoder stands on
    double duration_;       // its span
    double previous_ = -1;  // time of the frame before it, to reach it again by getFrameAt
    bool uploaded_ = true;  // the textures (or memory) hold the frame the decoder stands on
    bool inMemory_ = false;
    uint32_t luma_, chroma_;
    long reads_ = 0, repeats_ = 0;
};

}  // namespace orvalis::app
