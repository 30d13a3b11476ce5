#pragma once
// Decoded frames' bytes, taken from a pool and given back when the last holder lets go. A video
// frame is megabytes; fresh memory for each would fault and zero its pages every frame.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orvalis::media {

struct FrameBuffer {
    std::vector<uint8_t> bytes;  // at least length, with slack a vectorised converter may touch
    size_t length = 0;
};

class FramePool : public std::enable_shared_from_this<FramePool> {
public:
    static std::shared_ptr<FramePool> make() { return std::shared_ptr<FramePool>(new FramePool); }
    // A buffer of capacity bytes (length 0); it returns here when released, while the pool lives.
    std::shared_ptr<FrameBuffer> take(size_t capacity);

private:
    FramePool() = default;
    // Enough for the frames in flight: one held by the host, one read ahead, one being converted.
    static constexpr size_t kept = 4;
    std::mutex mutex_;
    std::vector<std::unique_ptr<FrameBuffer>> free_;
};

}  // namespace orvalis::media
