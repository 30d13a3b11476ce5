#pragma once
// Samples and buffers: a sample is a time, a duration, a key-frame mark and one buffer; a memory
// buffer is a byte block with a current length. Times are 100-ns counts.

#include "video/media/attributes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace orvalis::media {

struct IMFMediaBuffer : IUnknown {
    static constexpr GUID IID = IID_IMFMediaBuffer;
    // Gives the bytes until Unlock; maxLength and currentLength may be null.
    virtual HRESULT Lock(uint8_t **data, uint32_t *maxLength, uint32_t *currentLength) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetCurrentLength(uint32_t *length) = 0;
    // E_INVALIDARG beyond the maximum length.
    virtual HRESULT SetCurrentLength(uint32_t length) = 0;
    virtual HRESULT GetMaxLength(uint32_t *length) = 0;
};

// A time, a duration, a key-frame mark and one buffer. The reader's read-ahead and its caller
// share samples, so they are reference counted (held by ComPtr).
class Sample {
public:
    uint32_t AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release()
    {
        const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    // MF_E_NO_SAMPLE_TIMESTAMP / MF_E_NO_SAMPLE_DURATION when never set.
    HRESULT GetSampleTime(int64_t *time) const;
    void SetSampleTime(int64_t time) { time_ = time; }
    HRESULT GetSampleDuration(int64_t *duration) const;
    void SetSampleDuration(int64_t duration) { duration_ = duration; }
    bool keyFrame() const { return keyFrame_; }
    void setKeyFrame(bool keyFrame) { keyFrame_ = keyFrame; }
    // The bytes; null until setBuffer.
    IMFMediaBuffer *buffer() const { return buffer_.Get(); }
    void setBuffer(ComPtr<IMFMediaBuffer> buffer) { buffer_ = std::move(buffer); }

private:
    ~Sample() = default;
    std::atomic<uint32_t> refs_{1};
    std::optional<int64_t> time_;
    std::optional<int64_t> duration_;
    bool keyFrame_ = false;
    ComPtr<IMFMediaBuffer> buffer_;
};

// A memory buffer over bytes it owns. Subclasses decide where the bytes go when the last
// reference is released (a pool may take them back).
class HeapBuffer : public RefCounted<IMFMediaBuffer> {
public:
    HeapBuffer(std::unique_ptr<uint8_t[]> bytes, uint32_t capacity) : bytes_(std::move(bytes)), capacity_(capacity) {}
    HRESULT Lock(uint8_t **data, uint32_t *maxLength, uint32_t *currentLength) override;
    HRESULT Unlock() override { return S_OK; }
    HRESULT GetCurrentLength(uint32_t *length) override;
    HRESULT SetCurrentLength(uint32_t length) override;
    HRESULT GetMaxLength(uint32_t *length) override;

protected:
    ~HeapBuffer() override = default;
    std::unique_ptr<uint8_t[]> bytes_;
    uint32_t capacity_;
    uint32_t length_ = 0;
};

HRESULT MFCreateSample(Sample **sample);
// The sample's buffer into *buffer; E_UNEXPECTED for a sample without one.
HRESULT bufferOf(Sample *sample, ComPtr<IMFMediaBuffer> *buffer);
HRESULT MFCreateMemoryBuffer(uint32_t maxLength, IMFMediaBuffer **buffer);
// Bytes per row of an uncompressed subtype at a width: RGB32 4 x width, NV12 width.
HRESULT MFGetStrideForBitmapInfoHeader(REFGUID subtype, uint32_t width, int32_t *stride);

}  // namespace orvalis::media
