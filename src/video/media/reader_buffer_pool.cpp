#include "video/media/reader_buffer_pool.h"

#include <new>

namespace orvalis::media {
namespace {

class PooledBuffer final : public RefCounted<IMFMediaBuffer> {
public:
    PooledBuffer(std::unique_ptr<uint8_t[]> bytes, uint32_t capacity, std::shared_ptr<BufferPool> pool)
        : bytes_(std::move(bytes)), capacity_(capacity), pool_(std::move(pool))
    {
    }
    HRESULT Lock(uint8_t **data, uint32_t *maxLength, uint32_t *currentLength) override
    {
        if (!data)
            return E_POINTER;
        *data = bytes_.get();
        if (maxLength)
            *maxLength = capacity_;
        if (currentLength)
            *currentLength = length_;
        return S_OK;
    }
    HRESULT Unlock() override { return S_OK; }
    HRESULT GetCurrentLength(uint32_t *length) override
    {
        if (!length)
            return E_POINTER;
        *length = length_;
        return S_OK;
    }
    HRESULT SetCurrentLength(uint32_t length) override
    {
        if (length > capacity_)
            return E_INVALIDARG;
        length_ = length;
        return S_OK;
    }
    HRESULT GetMaxLength(uint32_t *length) override
    {
        if (!length)
            return E_POINTER;
        *length = capacity_;
        return S_OK;
    }

private:
    ~PooledBuffer() override { pool_->giveBack(std::move(bytes_), capacity_); }

    std::unique_ptr<uint8_t[]> bytes_;
    uint32_t capacity_;
    uint32_t length_ = 0;
    std::shared_ptr<BufferPool> pool_;
};

}  // namespace

HRESULT BufferPool::take(uint32_t capacity, IMFMediaBuffer **buffer)
{
    *buffer = nullptr;
    std::unique_ptr<uint8_t[]> bytes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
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
