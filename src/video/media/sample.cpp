/*
 * Implements the byte buffer and the timed sample that carry media data through the reader.
 * Failures come back as status codes, and creation functions hand the caller the first reference.
 * A sample's time and duration are optional values, so a time of 0 differs from one never set.
 */
#include "video/media/sample.h"

#include <memory>
#include <new>

namespace orvalis::media {

HRESULT MediaBuffer::Lock(uint8_t **data, uint32_t *maxLength, uint32_t *currentLength)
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

HRESULT MediaBuffer::GetCurrentLength(uint32_t *length) const
{
    if (!length)
        return E_POINTER;
    *length = length_;
    return S_OK;
}

HRESULT MediaBuffer::SetCurrentLength(uint32_t length)
{
    // The current length only marks how many bytes count; changing it neither moves nor clears
    // data.
    if (length > capacity_)
        return E_INVALIDARG;
    length_ = length;
    return S_OK;
}

HRESULT MediaBuffer::GetMaxLength(uint32_t *length) const
{
    if (!length)
        return E_POINTER;
    *length = capacity_;
    return S_OK;
}

HRESULT MFCreateMemoryBuffer(uint32_t maxLength, MediaBuffer **buffer)
{
    if (!buffer)
        return E_POINTER;
    *buffer = nullptr;
    // Not zero-filled: frame buffers are filled right away.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[maxLength > 0 ? maxLength : 1]);
    // A maxLength of 0 allocates one byte, but the buffer still reports a capacity of 0.
    if (!bytes)
        return E_OUTOFMEMORY;
    *buffer = new (std::nothrow) MediaBuffer(std::move(bytes), maxLength);
    // If this second allocation fails, bytes still owns the block and frees it on return.
    return *buffer ? S_OK : E_OUTOFMEMORY;
}

HRESULT Sample::GetSampleTime(int64_t *time) const
{
    if (!time)
        return E_POINTER;
    if (!time_)
        return MF_E_NO_SAMPLE_TIMESTAMP;
    *time = *time_;
    return S_OK;
}

HRESULT Sample::GetSampleDuration(int64_t *duration) const
{
    if (!duration)
        return E_POINTER;
    if (!duration_)
        return MF_E_NO_SAMPLE_DURATION;
    *duration = *duration_;
    return S_OK;
}

HRESULT MFCreateSample(Sample **sample)
{
    if (!sample)
        return E_POINTER;
    *sample = new (std::nothrow) Sample();
    return *sample ? S_OK : E_OUTOFMEMORY;
}

HRESULT bufferOf(Sample *sample, ComPtr<MediaBuffer> *buffer)
{
    *buffer = ComPtr<MediaBuffer>(sample->buffer());
    // The ComPtr added its own reference, so the buffer stays valid even if the sample is released
    // first.
    return *buffer ? S_OK : E_UNEXPECTED;
}

std::optional<uint32_t> bytesPerRow(Format subtype, uint32_t width)
{
    if (subtype == Format::Rgb32)
        return width * 4;
    if (subtype == Format::Nv12)
        return width;
    return std::nullopt;
}

}  // namespace orvalis::media
