#pragma once
// Attribute stores and media types: a key -> value map holding 32- and 64-bit integers, doubles,
// formats and blobs. A media type is an attribute store whose Key::MajorType and
// Key::Subtype say what it is; sizes and rates are packed in 64 bits, upper half first.

#include "video/media/ref_counted.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <variant>
#include <vector>

namespace orvalis::media {

class Attributes final : public RefCounted {
public:
    // Getters return MF_E_ATTRIBUTENOTFOUND for a missing key, MF_E_INVALIDTYPE for another type.
    HRESULT GetUINT32(Key key, uint32_t *value) const { return get(key, value); }
    HRESULT SetUINT32(Key key, uint32_t value) { return set(key, value); }
    HRESULT GetUINT64(Key key, uint64_t *value) const { return get(key, value); }
    HRESULT SetUINT64(Key key, uint64_t value) { return set(key, value); }
    HRESULT GetDouble(Key key, double *value) const { return get(key, value); }
    HRESULT SetDouble(Key key, double value) { return set(key, value); }
    HRESULT GetFormat(Key key, Format *value) const { return get(key, value); }
    HRESULT SetFormat(Key key, Format value) { return set(key, value); }
    // A media type's Key::MajorType.
    HRESULT GetMajorType(Format *majorType) const { return get(Key::MajorType, majorType); }
    HRESULT SetBlob(Key key, const uint8_t *data, uint32_t size);
    HRESULT GetBlobSize(Key key, uint32_t *size) const;
    // MF_E_BUFFERTOOSMALL when capacity is below the blob's size.
    HRESULT GetBlob(Key key, uint8_t *data, uint32_t capacity, uint32_t *size) const;
    HRESULT DeleteItem(Key key);
    HRESULT DeleteAllItems();
    HRESULT GetCount(uint32_t *count) const;
    // Replaces every item of destination with a copy of this store's items.
    HRESULT CopyAllItems(Attributes *destination) const;

private:
    ~Attributes() override = default;
    using Value = std::variant<uint32_t, uint64_t, double, Format, std::vector<uint8_t>>;
    template <typename T>
    HRESULT get(Key key, T *value) const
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
    HRESULT set(Key key, T value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_[key] = std::move(value);
        return S_OK;
    }

    // A platform worker may read a type while the host thread holds it.
    mutable std::mutex mutex_;
    std::map<Key, Value> items_;
};

// A media type is an attribute store that says what it is.
using MediaType = Attributes;

HRESULT MFCreateAttributes(Attributes **attributes, uint32_t initialSize);
HRESULT MFCreateMediaType(MediaType **mediaType);

// Packed pairs, upper half first: sizes (width, height) and ratios (numerator, denominator).
HRESULT MFSetAttributeSize(Attributes *attributes, Key key, uint32_t width, uint32_t height);
HRESULT MFGetAttributeSize(Attributes *attributes, Key key, uint32_t *width, uint32_t *height);
HRESULT MFSetAttributeRatio(Attributes *attributes, Key key, uint32_t numerator, uint32_t denominator);
HRESULT MFGetAttributeRatio(Attributes *attributes, Key key, uint32_t *numerator, uint32_t *denominator);
inline uint64_t packPair(uint32_t upper, uint32_t lower) { return (static_cast<uint64_t>(upper) << 32) | lower; }

}  // namespace orvalis::media
