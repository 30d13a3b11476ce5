#include "encode/encoder_discovery.h"

#include "OrvalisEngine.h"
#include "encode/encoder_output_type.h"
#include "video/media/transforms.h"

namespace orvalis {

using namespace media;

namespace {

// The activation objects of one enumeration, released and freed on every path.
class EncoderList {
public:
    explicit EncoderList(REFGUID subtype)
    {
        MFT_REGISTER_TYPE_INFO output{MFMediaType_Video, subtype};
        status_ = MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_ALL, nullptr, &output, &activates_, &count_);
        if (FAILED(status_))
            count_ = 0;
    }
    ~EncoderList()
    {
        for (uint32_t i = 0; i < count_; ++i)
            if (activates_[i])
                activates_[i]->Release();
        CoTaskMemFree(activates_);
    }
    EncoderList(const EncoderList &) = delete;
    EncoderList &operator=(const EncoderList &) = delete;

    uint32_t count() const { return count_; }
    IMFActivate *first() const { return count_ > 0 ? activates_[0] : nullptr; }

private:
    IMFActivate **activates_ = nullptr;
    uint32_t count_ = 0;
    HRESULT status_ = S_OK;
};

}  // namespace

int32_t countEncoders(REFGUID subtype)
{
    EncoderList list(subtype);
    return static_cast<int32_t>(list.count());
}

void registerFirstEncoder(REFGUID subtype)
{
    EncoderList list(subtype);
    IMFActivate *first = list.first();
    if (!first)
        return;
    GUID classId{};
    char16_t *name = nullptr;
    if (SUCCEEDED(first->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &classId)) &&
        SUCCEEDED(first->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &name, nullptr)))
        MFTRegisterLocalByCLSID(classId, MFT_CATEGORY_VIDEO_ENCODER, name, 0, 0, nullptr, 0, nullptr);
    CoTaskMemFree(name);
}

}  // namespace orvalis

using namespace orvalis;

ORVALIS_API int32_t encodersAvailable(int32_t type)
{
    if (!usesEncoder(type))
        return 0;
    GUID subtype{};
    subtypeOfEncoderType(type, &subtype);
    return countEncoders(subtype);
}
