#pragma once
// Samples and buffers: a sample is a time, a duration, a key-frame mark and one buffer; a memory
// buffer is a byte block with a current length. Times are 100-ns counts.

#include "video/media/attributes.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace orvalis::media {

// A byte block with a current length. Subclasses decide where the bytes go when the last
// reference is released (a pool may take them back).
class MediaBuffer : public RefCounted {
public:
    MediaBuffer(std::unique_ptr<uint8_t[]> bytes, uint32_t capacity) : bytes_(std::move(bytes)), capacity_(capacity) {}
    // Gives the bytes until Unlock; maxLength and currentLength may be null.
    HRESULT Lock(uint8_t **data, uint32_t *maxLength, uint32_t *currentLength);
    HRESULT Unlock() { return S_OK; }
    HRESULT GetCurrentLength(uint32_t *length) const;
    // E_INVALIDARG beyond the maximum length.
    HRESULT SetCurrentLength(uint32_t length);
    HRESULT GetMaxLength(uint32_t *length) const;

protected:
    ~MediaBuffer() override = default;
    std::unique_ptr<uint8_t[]> bytes_;
    uint32_t capacity_;
    uint32_t length_ = 0;
};

// A time, a duration, a key-frame mark and one buffer. The reader's read-ahead and its caller
// share samples, so they are reference counted (held by ComPtr).
class Sample final : public RefCounted {
public:
    // MF_E_NO_SAMPLE_TIMESTAMP / MF_E_NO_SAMPLE_DURATION when never set.
    HRESULT GetSampleTime(int64_t *time) const;
    void SetSampleTime(int64_t time) { time_ = time; }
    HRESULT GetSampleDuration(int64_t *duration) const;
    void SetSampleDuration(int64_t duration) { duration_ = duration; }
    bool keyFrame() const { return keyFrame_; }
    void setKeyFrame(bool keyFrame) { keyFrame_ = keyFrame; }
    // The bytes; null until setBuffer.
    MediaBuffer *buffer() const { return buffer_.Get(); }
    void setBuffer(ComPtr<MediaBuffer> buffer) { buffer_ = std::move(buffer); }

private:
    ~Sample() override = default;
    std::optional<int64_t> time_;
    std::optional<int64_t> duration_;
    bool keyFrame_ = false;
    ComPtr<MediaBuffer> buffer_;
};

HRESULT MFCreateSample(Sample **sample);
// The sample's buffer into *buffer; E_UNEXPECTED for a sample without one.
HRESULT bufferOf(Sample *sample, ComPtr<MediaBuffer> *buffer);
HRESULT MFCreateMemoryBuffer(uint32_t maxLength, MediaBuffer **buffer);
// Bytes per row of an uncompressed subtype at a width: RGB32 4 x width, NV12 width; none for others.
std::optional<uint32_t> bytesPerRow(Format subtype, uint32_t width);

}  // namespace orvalis::media
