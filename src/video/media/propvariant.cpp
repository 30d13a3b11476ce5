/*
 * Sets, resets and reads a small tagged number: vt tells which field holds it, and the readers
 * convert it only when it fits the requested type, with E_INVALIDARG for a misfit or another tag.
 */
#include "video/media/propvariant.h"

#include <cstdint>

namespace orvalis::media {

void PropVariantInit(PROPVARIANT *value)
{
    if (value) {
        value->vt = VT_EMPTY;
        value->hVal = 0;
    }
}

// Only resets the tag and hVal; nothing is freed, and null is accepted with S_OK.
HRESULT PropVariantClear(PROPVARIANT *value)
{
    PropVariantInit(value);
    return S_OK;
}

HRESULT InitPropVariantFromInt64(int64_t number, PROPVARIANT *value)
{
    if (!value)
        return E_POINTER;
    value->vt = VT_I8;
    value->hVal = number;
    return S_OK;
}

HRESULT PropVariantToInt64(const PROPVARIANT &value, int64_t *number)
{
    if (!number)
        return E_POINTER;
    switch (value.vt) {
    case VT_I8: *number = value.hVal; return S_OK;
    case VT_UI4: *number = value.ulVal; return S_OK;
    case VT_UI8:
        if (value.uhVal > static_cast<uint64_t>(INT64_MAX))
            return E_INVALIDARG;
        *number = static_cast<int64_t>(value.uhVal);
        return S_OK;
    default: return E_INVALIDARG;
    }
}

HRESULT PropVariantToUInt32(const PROPVARIANT &value, uint32_t *number)
{
    if (!number)
        return E_POINTER;
    int64_t wide = 0;
    if (value.vt == VT_UI8) {
        if (value.uhVal > UINT32_MAX)
            return E_INVALIDARG;
        *number = static_cast<uint32_t>(value.uhVal);
        return S_OK;
    }
    // Reading into wide first leaves *number untouched on failure. The range check then matters
    // for VT_I8: 4294967295 passes, while -1 and 4294967296 give E_INVALIDARG.
    if (HRESULT status = PropVariantToInt64(value, &wide); FAILED(status))
        return status;
    if (wide < 0 || wide > static_cast<int64_t>(UINT32_MAX))
        return E_INVALIDARG;
    *number = static_cast<uint32_t>(wide);
    return S_OK;
}

}  // namespace orvalis::media
