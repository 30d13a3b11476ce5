#pragma once
// Frame buffers that go back to their pool when the last reference is released. A decoded video
// frame is megabytes; taking fresh memory for each would fault and zero its pages every frame.

#include "video/media/sample.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orvalis::media {

class BufferPool : public std::enable_shared_from_this<BufferPool> {
public:
    static std::shared_ptr<BufferPool> make() { return std::shared_ptr<BufferPool>(new BufferPool); }
    // A buffer of capacity bytes with current length 0; E_OUTOFMEMORY when none can be had.
    HRESULT take(uint32_t capacity, MediaBuffer **buffer);
    void giveBack(std::unique_ptr<uint8_t[]> bytes, uint32_t capacity);

private:
    BufferPool() = default;
    // Enough for the frames in flight: one delivered, one read ahead, one being converted.
    static constexpr size_t kept = 4;
    std::mutex mutex_;
    uint32_t capacity_ = 0;
    std::vector<std::unique_ptr<uint8_t[]>> free_;
};

}  // namespace orvalis::media
