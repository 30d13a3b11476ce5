/*
 * Recycles the memory of frame buffers: take reuses a free block or allocates one, and a
 * PooledBuffer gives its bytes back when it is destroyed. Each buffer shares ownership of the
 * pool, so the pool outlives buffers still in use. The mutex guards the free list, which holds
 * blocks of a single size.
 */
#include "video/media/reader_buffer_pool.h"

#include <new>

namespace orvalis::media {
namespace {

class PooledBuffer final : public MediaBuffer {
public:
    PooledBuffer(std::unique_ptr<uint8_t[]> bytes, uint32_t capacity, std::shared_ptr<BufferPool> pool)
        : MediaBuffer(std::move(bytes), capacity), pool_(std::move(pool))
    {
    }

private:
    ~PooledBuffer() override { pool_->giveBack(std::move(bytes_), capacity_); }

    std::shared_ptr<BufferPool> pool_;
};

}  // namespace

HRESULT BufferPool::take(uint32_t capacity, MediaBuffer **buffer)
{
    *buffer = nullptr;
    std::unique_ptr<uint8_t[]> bytes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only giveBack sets capacity_, so after a size change take allocates until a block of the
        // new size has come back.
        if (capacity == capacity_ && !free_.empty()) {
            bytes = std::move(free_.back());
            free_.pop_back();
        }
    }
    if (!bytes)
        bytes.reset(new (std::nothrow) uint8_t[capacity > 0 ? capacity : 1]);
    if (!bytes)
        return E_OUTOFMEMORY;
    auto *made = new (std::nothrow) PooledBuffer(std::move(bytes), capacity, shared_from_this());
    if (!made)
        return E_OUTOFMEMORY;
    *buffer = made;
    return S_OK;
}

void BufferPool::giveBack(std::unique_ptr<uint8_t[]> bytes, uint32_t capacity)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (capacity != capacity_) {
        // The frame size changed: blocks of the old size are of no more use.
        free_.clear();
        capacity_ = capacity;
    }
    if (free_.size() < kept)
        free_.push_back(std::move(bytes));
}

}  // namespace orvalis::media
