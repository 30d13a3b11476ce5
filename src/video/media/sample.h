#pragma once
// Samples and buffers: a sample is a time, a duration, attributes and a list of buffers; a
// memory buffer is a byte block with a current length. Times are 100-ns counts.

#include "video/media/attributes.h"

#include <cstdint>
#include <memory>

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

struct IMFSample : IMFAttributes {
    static constexpr GUID IID = IID_IMFSample;
    // MF_E_NO_SAMPLE_TIMESTAMP / MF_E_NO_SAMPLE_DURATION when never set.
    virtual HRESULT GetSampleTime(int64_t *time) = 0;
    virtual HRESULT SetSampleTime(int64_t time) = 0;
    virtual HRESULT GetSampleDuration(int64_t *duration) = 0;
    virtual HRESULT SetSampleDuration(int64_t duration) = 0;
    virtual HRESULT AddBuffer(IMFMediaBuffer *buffer) = 0;
    virtual HRESULT GetBufferCount(uint32_t *count) = 0;
    virtual HRESULT GetBufferByIndex(uint32_t index, IMFMediaBuffer **buffer) = 0;
    virtual HRESULT RemoveAllBuffers() = 0;
    virtual HRESULT GetTotalLength(uint32_t *length) = 0;
    // One buffer with all bytes: the sample's only buffer itself, or a new one that replaces the list.
    virtual HRESULT ConvertToContiguousBuffer(IMFMediaBuffer **buffer) = 0;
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

HRESULT MFCreateSample(IMFSample **sample);
HRESULT MFCreateMemoryBuffer(uint32_t maxLength, IMFMediaBuffer **buffer);
// Bytes per row of an uncompressed subtype at a width: RGB32 4 x width, NV12 width.
HRESULT MFGetStrideForBitmapInfoHeader(REFGUID subtype, uint32_t width, int32_t *stride);

}  // namespace orvalis::media
