#pragma once
// Attribute stores and media types: a key -> value map holding 32- and 64-bit integers, doubles,
// GUIDs, strings, blobs and objects. A media type is an attribute store whose MF_MT_MAJOR_TYPE and
// MF_MT_SUBTYPE say what it is; sizes and rates are packed in 64 bits, upper half first.

#include "video/media/unknown.h"

#include <cstddef>
#include <cstdint>

namespace orvalis::media {

struct IMFAttributes : IUnknown {
    static constexpr GUID IID = IID_IMFAttributes;
    // Getters return MF_E_ATTRIBUTENOTFOUND for a missing key, MF_E_INVALIDTYPE for another type.
    virtual HRESULT GetUINT32(REFGUID key, uint32_t *value) = 0;
    virtual HRESULT SetUINT32(REFGUID key, uint32_t value) = 0;
    virtual HRESULT GetUINT64(REFGUID key, uint64_t *value) = 0;
    virtual HRESULT SetUINT64(REFGUID key, uint64_t value) = 0;
    virtual HRESULT GetDouble(REFGUID key, double *value) = 0;
    virtual HRESULT SetDouble(REFGUID key, double value) = 0;
    virtual HRESULT GetGUID(REFGUID key, GUID *value) = 0;
    virtual HRESULT SetGUID(REFGUID key, REFGUID value) = 0;
    // Zero-terminated UTF-16. GetAllocatedString's copy is freed with CoTaskMemFree; length excludes the zero.
    virtual HRESULT SetString(REFGUID key, const char16_t *value) = 0;
    virtual HRESULT GetAllocatedString(REFGUID key, char16_t **value, uint32_t *length) = 0;
    virtual HRESULT SetBlob(REFGUID key, const uint8_t *data, uint32_t size) = 0;
    virtual HRESULT GetBlobSize(REFGUID key, uint32_t *size) = 0;
    // MF_E_BUFFERTOOSMALL when capacity is below the blob's size.
    virtual HRESULT GetBlob(REFGUID key, uint8_t *data, uint32_t capacity, uint32_t *size) = 0;
    // Stores a reference to object (AddRef); GetUnknown queries it for iid.
    virtual HRESULT SetUnknown(REFGUID key, IUnknown *object) = 0;
    virtual HRESULT GetUnknown(REFGUID key, REFGUID iid, void **object) = 0;
    virtual HRESULT DeleteItem(REFGUID key) = 0;
    virtual HRESULT DeleteAllItems() = 0;
    virtual HRESULT GetCount(uint32_t *count) = 0;
    // Replaces every item of destination with a copy of this store's items.
    virtual HRESULT CopyAllItems(IMFAttributes *destination) = 0;
};

struct IMFMediaType : IMFAttributes {
    static constexpr GUID IID = IID_IMFMediaType;
    virtual HRESULT GetMajorType(GUID *majorType) = 0;
};

// An encoder found by MFTEnumEx: its attributes name it (MFT_FRIENDLY_NAME_Attribute) and
// identify it (MFT_TRANSFORM_CLSID_Attribute).
struct IMFActivate : IMFAttributes {
    static constexpr GUID IID = IID_IMFActivate;
};

HRESULT MFCreateAttributes(IMFAttributes **attributes, uint32_t initialSize);
HRESULT MFCreateMediaType(IMFMediaType **mediaType);
// An activation object, for the encoder enumeration.
HRESULT createActivate(IMFActivate **activate);

// Packed pairs, upper half first: sizes (width, height) and ratios (numerator, denominator).
HRESULT MFSetAttributeSize(IMFAttributes *attributes, REFGUID key, uint32_t width, uint32_t height);
HRESULT MFGetAttributeSize(IMFAttributes *attributes, REFGUID key, uint32_t *width, uint32_t *height);
HRESULT MFSetAttributeRatio(IMFAttributes *attributes, REFGUID key, uint32_t numerator, uint32_t denominator);
HRESULT MFGetAttributeRatio(IMFAttributes *attributes, REFGUID key, uint32_t *numerator, uint32_t *denominator);
inline uint64_t packPair(uint32_t upper, uint32_t lower) { return (static_cast<uint64_t>(upper) << 32) | lower; }

// Memory handed out by the layer (strings, activation arrays).
void *CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void *memory);

}  // namespace orvalis::media
