#pragma once
// Property values: a small tagged value used for presentation attributes and positions.

#include "video/media/status.h"

#include <cstdint>

namespace orvalis::media {

enum VarType : uint16_t { VT_EMPTY = 0, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21 };

struct PROPVARIANT {
    uint16_t vt = VT_EMPTY;
    union {
        int64_t hVal;
        uint64_t uhVal;
        uint32_t ulVal;
    };
    PROPVARIANT() : hVal(0) {}
};

void PropVariantInit(PROPVARIANT *value);
HRESULT PropVariantClear(PROPVARIANT *value);
HRESULT InitPropVariantFromInt64(int64_t number, PROPVARIANT *value);
// Conversions between the integer kinds; E_INVALIDARG for an empty value or one out of range.
HRESULT PropVariantToInt64(const PROPVARIANT &value, int64_t *number);
HRESULT PropVariantToUInt32(const PROPVARIANT &value, uint32_t *number);

}  // namespace orvalis::media
