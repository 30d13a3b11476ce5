/*
 * Recycles frame buffers through shared pointers whose deleter puts the buffer back on the free
 * list.
 */
#include "video/media/frame_pool.h"

namespace orvalis::media {

std::shared_ptr<FrameBuffer> FramePool::take(size_t capacity)
{
    std::unique_ptr<FrameBuffer> buffer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!free_.empty()) {
            buffer = std::move(free_.back());
            free_.pop_back();
        }
    }
    if (!buffer)
        buffer = std::make_unique<FrameBuffer>();
    // A recycled buffer of the right size keeps its old bytes; only a new or resized one is
    // zeroed.
    if (buffer->bytes.size() != capacity)
        buffer->bytes.assign(capacity, 0);
    buffer->length = 0;
    // A weak reference lets the pool die while buffers are out; those are then simply freed.
    std::weak_ptr<FramePool> home = weak_from_this();
    return std::shared_ptr<FrameBuffer>(buffer.release(), [home](FrameBuffer *released) {
        // Declared before the lock, so a surplus buffer is freed after the mutex is released.
        std::unique_ptr<FrameBuffer> owned(released);
        if (std::shared_ptr<FramePool> pool = home.lock()) {
            std::lock_guard<std::mutex> lock(pool->mutex_);
            if (pool->free_.size() < kept)
                pool->free_.push_back(std::move(owned));
        }
    });
}

}  // namespace orvalis::media
