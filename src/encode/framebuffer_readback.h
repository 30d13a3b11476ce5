#pragma once
// The encoder's read-back of the bound framebuffer through two pixel buffer objects: a frame's
// read is started into one buffer and taken out in the next call, after the read of the frame
// that follows has been started into the other. On a GPU the transfer of frame n then runs while
// the host renders frame n + 1, instead of stalling the host for it. Needs the host's GL context
// current in every call and when it is destroyed.

#include "render/gl_objects.h"

#include <cstdint>

namespace orvalis {

class FramebufferReadback {
public:
    // Starts reading the bound read framebuffer (width x height, BGRA bytes, bottom row first)
    // into a free buffer. False, with nothing started, where buffer objects are not to be had
    // or two reads are already pending: the caller reads synchronously then.
    bool start(uint32_t width, uint32_t height);
    // Reads started and not yet taken: 0, 1 or 2.
    int pending() const { return count_; }
    // Copies the oldest pending frame into data (width x height x 4 bytes; null drops it) and
    // frees its buffer. False when its read or its mapping failed.
    bool takeOldest(uint8_t *data);
    // Drops pending reads and deletes the buffers.
    void release();

private:
    struct Slot {
        GlBuffer buffer;
        uint32_t bytes = 0;   // allocated
        uint32_t width = 0, height = 0;
        bool failed = false;  // the read left a GL error
    };
    Slot slots_[2];
    int oldest_ = 0;
    int count_ = 0;
};

}  // namespace orvalis
