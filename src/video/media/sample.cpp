#include "video/media/sample.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace orvalis::media {

HRESULT HeapBuffer::Lock(uint8_t **data, uint32_t *maxLength, uint32_t *currentLength)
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

HRESULT HeapBuffer::GetCurrentLength(uint32_t *length)
{
    if (!length)
        return E_POINTER;
    *length = length_;
    return S_OK;
}

HRESULT HeapBuffer::SetCurrentLength(uint32_t length)
{
    if (length > capacity_)
        return E_INVALIDARG;
    length_ = length;
    return S_OK;
}

HRESULT HeapBuffer::GetMaxLength(uint32_t *length)
{
    if (!length)
        return E_POINTER;
    *length = capacity_;
    return S_OK;
}

HRESULT MFCreateMemoryBuffer(uint32_t maxLength, IMFMediaBuffer **buffer)
{
    if (!buffer)
        return E_POINTER;
    *buffer = nullptr;
    // Not zero-filled: frame buffers are filled right away.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[maxLength > 0 ? maxLength : 1]);
    if (!bytes)
        return E_OUTOFMEMORY;
    *buffer = new (std::nothrow) HeapBuffer(std::move(bytes), maxLength);
    return *buffer ? S_OK : E_OUTOFMEMORY;
}

namespace {

class Sample final : public RefCounted<IMFSample> {
public:
    explicit Sample(ComPtr<IMFAttributes> attributes) : attributes_(std::move(attributes)) {}

    // Attributes are kept in an attribute store of the layer.
    HRESULT GetUINT32(REFGUID k, uint32_t *v) override { return attributes_->GetUINT32(k, v); }
    HRESULT SetUINT32(REFGUID k, uint32_t v) override { return attributes_->SetUINT32(k, v); }
    HRESULT GetUINT64(REFGUID k, uint64_t *v) override { return attributes_->GetUINT64(k, v); }
    HRESULT SetUINT64(REFGUID k, uint64_t v) override { return attributes_->SetUINT64(k, v); }
    HRESULT GetDouble(REFGUID k, double *v) override { return attributes_->GetDouble(k, v); }
    HRESULT SetDouble(REFGUID k, double v) override { return attributes_->SetDouble(k, v); }
    HRESULT GetGUID(REFGUID k, GUID *v) override { return attributes_->GetGUID(k, v); }
    HRESULT SetGUID(REFGUID k, REFGUID v) override { return attributes_->SetGUID(k, v); }
    HRESULT SetString(REFGUID k, const char16_t *v) override { return attributes_->SetString(k, v); }
    HRESULT GetAllocatedString(REFGUID k, char16_t **v, uint32_t *n) override
    {
        return attributes_->GetAllocatedString(k, v, n);
    }
    HRESULT SetBlob(REFGUID k, const uint8_t *d, uint32_t n) override { return attributes_->SetBlob(k, d, n); }
    HRESULT GetBlobSize(REFGUID k, uint32_t *n) override { return attributes_->GetBlobSize(k, n); }
    HRESULT GetBlob(REFGUID k, uint8_t *d, uint32_t c, uint32_t *n) override
    {
        return attributes_->GetBlob(k, d, c, n);
    }
    HRESULT SetUnknown(REFGUID k, IUnknown *o) override { return attributes_->SetUnknown(k, o); }
    HRESULT GetUnknown(REFGUID k, REFGUID i, void **o) override { return attributes_->GetUnknown(k, i, o); }
    HRESULT DeleteItem(REFGUID k) override { return attributes_->DeleteItem(k); }
    HRESULT DeleteAllItems() override { return attributes_->DeleteAllItems(); }
    HRESULT GetCount(uint32_t *n) override { return attributes_->GetCount(n); }
    HRESULT CopyAllItems(IMFAttributes *d) override { return attributes_->CopyAllItems(d); }

    HRESULT GetSampleTime(int64_t *time) override
    {
        if (!time)
            return E_POINTER;
        if (!hasTime_)
            return MF_E_NO_SAMPLE_TIMESTAMP;
        *time = time_;
        return S_OK;
    }
    HRESULT SetSampleTime(int64_t time) override
    {
        time_ = time;
        hasTime_ = true;
        return S_OK;
    }
    HRESULT GetSampleDuration(int64_t *duration) override
    {
        if (!duration)
            return E_POINTER;
        if (!hasDuration_)
            return MF_E_NO_SAMPLE_DURATION;
        *duration = duration_;
        return S_OK;
    }
    HRESULT SetSampleDuration(int64_t duration) override
    {
        duration_ = duration;
        hasDuration_ = true;
        return S_OK;
    }
    HRESULT AddBuffer(IMFMediaBuffer *buffer) override
    {
        if (!buffer)
            return E_POINTER;
        buffers_.emplace_back(buffer);
        return S_OK;
    }
    HRESULT GetBufferCount(uint32_t *count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<uint32_t>(buffers_.size());
        return S_OK;
    }
    HRESULT GetBufferByIndex(uint32_t index, IMFMediaBuffer **buffer) override
    {
        if (!buffer)
            return E_POINTER;
        if (index >= buffers_.size())
            return E_INVALIDARG;
        *buffer = ComPtr<IMFMediaBuffer>(buffers_[index]).Detach();
        return S_OK;
    }
    HRESULT RemoveAllBuffers() override
    {
        buffers_.clear();
        return S_OK;
    }
    HRESULT GetTotalLength(uint32_t *length) override
    {
        if (!length)
            return E_POINTER;
        uint64_t total = 0;
        for (auto &buffer : buffers_) {
            uint32_t part = 0;
            buffer->GetCurrentLength(&part);
            total += part;
        }
        if (total > UINT32_MAX)
            return E_UNEXPECTED;
        *length = static_cast<uint32_t>(total);
        return S_OK;
    }
    HRESULT ConvertToContiguousBuffer(IMFMediaBuffer **buffer) override
    {
        if (!buffer)
            return E_POINTER;
        *buffer = nullptr;
        if (buffers_.empty())
            return E_UNEXPECTED;
        if (buffers_.size() == 1) {
            *buffer = ComPtr<IMFMediaBuffer>(buffers_[0]).Detach();
            return S_OK;
        }
        uint32_t total = 0;
        if (HRESULT status = GetTotalLength(&total); FAILED(status))
            return status;
        ComPtr<IMFMediaBuffer> joined;
        if (HRESULT status = MFCreateMemoryBuffer(total, joined.ReleaseAndGetAddressOf()); FAILED(status))
            return status;
        uint8_t *to = nullptr;
        joined->Lock(&to, nullptr, nullptr);
        for (auto &part : buffers_) {
            uint8_t *from = nullptr;
            uint32_t length = 0;
            part->Lock(&from, nullptr, &length);
            std::memcpy(to, from, length);
            to += length;
            part->Unlock();
        }
        joined->Unlock();
        joined->SetCurrentLength(total);
        buffers_.clear();
        buffers_.push_back(joined);
        *buffer = joined.Detach();
        return S_OK;
    }

private:
    ComPtr<IMFAttributes> attributes_;
    std::vector<ComPtr<IMFMediaBuffer>> buffers_;
    int64_t time_ = 0;
    int64_t duration_ = 0;
    bool hasTime_ = false;
    bool hasDuration_ = false;
};

}  // namespace

HRESULT MFCreateSample(IMFSample **sample)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    ComPtr<IMFAttributes> attributes;
    if (HRESULT status = MFCreateAttributes(attributes.ReleaseAndGetAddressOf(), 2); FAILED(status))
        return status;
    *sample = new (std::nothrow) Sample(std::move(attributes));
    return *sample ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFGetStrideForBitmapInfoHeader(REFGUID subtype, uint32_t width, int32_t *stride)
{
    if (!stride)
        return E_POINTER;
    if (subtype == MFVideoFormat_RGB32)
        *stride = static_cast<int32_t>(width * 4);
    else if (subtype == MFVideoFormat_NV12)
        *stride = static_cast<int32_t>(width);
    else
        return MF_E_INVALIDMEDIATYPE;
    return S_OK;
}

}  // namespace orvalis::media
