#include "video/media/attributes.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace orvalis::media {
namespace {

struct ObjectRef {
    ComPtr<IUnknown> object;
};
using Value = std::variant<uint32_t, uint64_t, double, GUID, std::u16string, std::vector<uint8_t>, ObjectRef>;

// One implementation for attribute stores, media types and activation objects. The mutex
// lets a platform worker read a type while the host thread holds it.
template <typename Interface>
class AttributeStore : public RefCounted<Interface> {
public:
    HRESULT GetUINT32(REFGUID key, uint32_t *value) override { return get(key, value); }
    HRESULT SetUINT32(REFGUID key, uint32_t value) override { return set(key, value); }
    HRESULT GetUINT64(REFGUID key, uint64_t *value) override { return get(key, value); }
    HRESULT SetUINT64(REFGUID key, uint64_t value) override { return set(key, value); }
    HRESULT GetDouble(REFGUID key, double *value) override { return get(key, value); }
    HRESULT SetDouble(REFGUID key, double value) override { return set(key, value); }
    HRESULT GetGUID(REFGUID key, GUID *value) override { return get(key, value); }
    HRESULT SetGUID(REFGUID key, REFGUID value) override { return set(key, value); }

    HRESULT SetString(REFGUID key, const char16_t *value) override
    {
        if (!value)
            return E_POINTER;
        return set(key, std::u16string(value));
    }
    HRESULT GetAllocatedString(REFGUID key, char16_t **value, uint32_t *length) override
    {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        std::u16string text;
        if (HRESULT status = get(key, &text); FAILED(status))
            return status;
        auto *copy = static_cast<char16_t *>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        *value = copy;
        if (length)
            *length = static_cast<uint32_t>(text.size());
        return S_OK;
    }
    HRESULT SetBlob(REFGUID key, const uint8_t *data, uint32_t size) override
    {
        if (!data && size > 0)
            return E_POINTER;
        return set(key, std::vector<uint8_t>(data, data + size));
    }
    HRESULT GetBlobSize(REFGUID key, uint32_t *size) override
    {
        std::vector<uint8_t> blob;
        if (HRESULT status = get(key, &blob); FAILED(status))
            return status;
        if (size)
            *size = static_cast<uint32_t>(blob.size());
        return S_OK;
    }
    HRESULT GetBlob(REFGUID key, uint8_t *data, uint32_t capacity, uint32_t *size) override
    {
        std::vector<uint8_t> blob;
        if (HRESULT status = get(key, &blob); FAILED(status))
            return status;
        if (blob.size() > capacity)
            return MF_E_BUFFERTOOSMALL;
        if (!blob.empty())
            std::memcpy(data, blob.data(), blob.size());
        if (size)
            *size = static_cast<uint32_t>(blob.size());
        return S_OK;
    }
    HRESULT SetUnknown(REFGUID key, IUnknown *object) override
    {
        if (!object)
            return E_POINTER;
        return set(key, ObjectRef{ComPtr<IUnknown>(object)});
    }
    HRESULT GetUnknown(REFGUID key, REFGUID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        ObjectRef ref;
        if (HRESULT status = get(key, &ref); FAILED(status))
            return status;
        return ref.object->QueryInterface(iid, object);
    }
    HRESULT DeleteItem(REFGUID key) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.erase(key);
        return S_OK;
    }
    HRESULT DeleteAllItems() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.clear();
        return S_OK;
    }
    HRESULT GetCount(uint32_t *count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex_);
        *count = static_cast<uint32_t>(items_.size());
        return S_OK;
    }
    HRESULT CopyAllItems(IMFAttributes *destination) override
    {
        if (!destination)
            return E_POINTER;
        std::map<GUID, Value> snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            snapshot = items_;
        }
        destination->DeleteAllItems();
        for (const auto &[key, value] : snapshot) {
            HRESULT status = std::visit([&](const auto &v) { return copyInto(destination, key, v); }, value);
            if (FAILED(status))
                return status;
        }
        return S_OK;
    }

protected:
    template <typename T>
    HRESULT get(REFGUID key, T *value)
    {
        if (!value)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex_);
        auto item = items_.find(key);
        if (item == items_.end())
            return MF_E_ATTRIBUTENOTFOUND;
        const T *held = std::get_if<T>(&item->second);
        if (!held)
            return MF_E_INVALIDTYPE;
        *value = *held;
        return S_OK;
    }
    template <typename T>
    HRESULT set(REFGUID key, T value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_[key] = std::move(value);
        return S_OK;
    }

private:
    static HRESULT copyInto(IMFAttributes *to, REFGUID key, uint32_t v) { return to->SetUINT32(key, v); }
    static HRESULT copyInto(IMFAttributes *to, REFGUID key, uint64_t v) { return to->SetUINT64(key, v); }
    static HRESULT copyInto(IMFAttributes *to, REFGUID key, double v) { return to->SetDouble(key, v); }
    static HRESULT copyInto(IMFAttributes *to, REFGUID key, const GUID &v) { return to->SetGUID(key, v); }
    static HRESULT copyInto(IMFAttributes *to, REFGUID key, const std::u16string &v)
    {
        return to->SetString(key, v.c_str());
    }
    static HRESULT copyInto(IMFAttributes *to, REFGUID key, const std::vector<uint8_t> &v)
    {
        return to->SetBlob(key, v.data(), static_cast<uint32_t>(v.size()));
    }
    static HRESULT copyInto(IMFAttributes *to, REFGUID key, const ObjectRef &v)
    {
        return to->SetUnknown(key, v.object.Get());
    }

    std::mutex mutex_;
    std::map<GUID, Value> items_;
};

class MediaType final : public AttributeStore<IMFMediaType> {
public:
    HRESULT GetMajorType(GUID *majorType) override { return get(MF_MT_MAJOR_TYPE, majorType); }
    HRESULT QueryInterface(REFGUID iid, void **object) override
    {
        // A media type is also an attribute store.
        if (iid == IID_IMFAttributes && object) {
            *object = static_cast<IMFAttributes *>(this);
            AddRef();
            return S_OK;
        }
        return AttributeStore<IMFMediaType>::QueryInterface(iid, object);
    }
};

template <typename Object, typename Interface>
HRESULT make(Interface **out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) Object();
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT MFCreateAttributes(IMFAttributes **attributes, uint32_t /*initialSize*/)
{
    return make<AttributeStore<IMFAttributes>>(attributes);
}

HRESULT MFCreateMediaType(IMFMediaType **mediaType) { return make<MediaType>(mediaType); }

HRESULT createActivate(IMFActivate **activate) { return make<AttributeStore<IMFActivate>>(activate); }

HRESULT MFSetAttributeSize(IMFAttributes *attributes, REFGUID key, uint32_t width, uint32_t height)
{
    return attributes ? attributes->SetUINT64(key, packPair(width, height)) : E_POINTER;
}

HRESULT MFGetAttributeSize(IMFAttributes *attributes, REFGUID key, uint32_t *width, uint32_t *height)
{
    if (!attributes || !width || !height)
        return E_POINTER;
    uint64_t packed = 0;
    HRESULT status = attributes->GetUINT64(key, &packed);
    if (SUCCEEDED(status)) {
        *width = static_cast<uint32_t>(packed >> 32);
        *height = static_cast<uint32_t>(packed);
    }
    return status;
}

HRESULT MFSetAttributeRatio(IMFAttributes *attributes, REFGUID key, uint32_t numerator, uint32_t denominator)
{
    return MFSetAttributeSize(attributes, key, numerator, denominator);
}

HRESULT MFGetAttributeRatio(IMFAttributes *attributes, REFGUID key, uint32_t *numerator, uint32_t *denominator)
{
    return MFGetAttributeSize(attributes, key, numerator, denominator);
}

void *CoTaskMemAlloc(size_t size) { return std::malloc(size); }

void CoTaskMemFree(void *memory) { std::free(memory); }

}  // namespace orvalis::media
