#pragma once
// Encoder enumeration and local registration: the FFmpeg encoders of a subtype that really open
// on this machine, in a stable order, as activation objects; registering one makes it the encoder
// the sink writer uses for that subtype.

#include "video/media/attributes.h"

#include <cstdint>

namespace orvalis::media {

struct MFT_REGISTER_TYPE_INFO {
    GUID guidMajorType;
    GUID guidSubtype;
};

// activates: an array of count references, freed with CoTaskMemFree after releasing each.
HRESULT MFTEnumEx(REFGUID category, uint32_t flags, const MFT_REGISTER_TYPE_INFO *inputType,
                  const MFT_REGISTER_TYPE_INFO *outputType, IMFActivate ***activates, uint32_t *count);
HRESULT MFTRegisterLocalByCLSID(REFGUID clsid, REFGUID category, const char16_t *name, uint32_t flags,
                                uint32_t inputTypeCount, const MFT_REGISTER_TYPE_INFO *inputTypes,
                                uint32_t outputTypeCount, const MFT_REGISTER_TYPE_INFO *outputTypes);

}  // namespace orvalis::media
