#include "video/media/transforms.h"

#include "video/media/startup.h"
#include "video/media/utf.h"
#include "video/media/writer_encoder_catalogue.h"
#include "video/media/writer_types.h"

#include <algorithm>
#include <vector>

namespace orvalis::media {
namespace {

// The codecs whose encoders an enumeration lists: those of the output subtype, or every encoded
// video format when no output type is named. Uncompressed NV12 needs no encoder.
std::vector<AVCodecID> codecsFor(const MFT_REGISTER_TYPE_INFO *outputType)
{
    if (!outputType)
        return {AV_CODEC_ID_H264, AV_CODEC_ID_WMV1, AV_CODEC_ID_HEVC};
    if (outputType->guidMajorType != MFMediaType_Video)
        return {};
    AVCodecID codec = videoCodecOf(outputType->guidSubtype);
    if (codec == AV_CODEC_ID_NONE || codec == AV_CODEC_ID_RAWVIDEO)
        return {};
    return {codec};
}

// The writer feeds encoders from RGB32 or NV12 frames.
bool inputAccepted(const MFT_REGISTER_TYPE_INFO *inputType)
{
    return !inputType || (inputType->guidMajorType == MFMediaType_Video &&
                          (inputType->guidSubtype == MFVideoFormat_RGB32 || inputType->guidSubtype == MFVideoFormat_NV12));
}

HRESULT makeActivate(const AVCodec *encoder, IMFActivate **activate)
{
    ComPtr<IMFActivate> made;
    HRESULT status = createActivate(made.ReleaseAndGetAddressOf());
    if (SUCCEEDED(status))
        status = made->SetString(MFT_FRIENDLY_NAME_Attribute, utf8ToUtf16(encoder->name).c_str());
    if (SUCCEEDED(status))
        status = made->SetGUID(MFT_TRANSFORM_CLSID_Attribute, classIdOf(encoder));
    if (SUCCEEDED(status))
        *activate = made.Detach();
    return status;
}

}  // namespace

HRESULT MFTEnumEx(REFGUID category, uint32_t /*flags*/, const MFT_REGISTER_TYPE_INFO *inputType,
                  const MFT_REGISTER_TYPE_INFO *outputType, IMFActivate ***activates, uint32_t *count)
{
    if (!activates || !count)
        return E_POINTER;
    *activates = nullptr;
    *count = 0;
    if (!mediaPlatformStarted())
        return MF_E_NOT_STARTED;
    // Every kind of encoder FFmpeg has is listed, so the flags select nothing further.
    std::vector<const AVCodec *> encoders;
    if (category == MFT_CATEGORY_VIDEO_ENCODER && inputAccepted(inputType))
        for (AVCodecID codec : codecsFor(outputType)) {
            const auto &working = workingEncoders(codec);
            encoders.insert(encoders.end(), working.begin(), working.end());
        }
    if (encoders.empty())
        return S_OK;

    auto **array = static_cast<IMFActivate **>(CoTaskMemAlloc(encoders.size() * sizeof(IMFActivate *)));
    if (!array)
        return E_OUTOFMEMORY;
    std::fill(array, array + encoders.size(), nullptr);
    for (size_t i = 0; i < encoders.size(); ++i) {
        if (HRESULT status = makeActivate(encoders[i], &array[i]); FAILED(status)) {
            for (size_t j = 0; j < i; ++j)
                array[j]->Release();
            CoTaskMemFree(array);
            return status;
        }
    }
    *activates = array;
    *count = static_cast<uint32_t>(encoders.size());
    return S_OK;
}

HRESULT MFTRegisterLocalByCLSID(REFGUID clsid, REFGUID category, const char16_t * /*name*/, uint32_t /*flags*/,
                                uint32_t /*inputTypeCount*/, const MFT_REGISTER_TYPE_INFO * /*inputTypes*/,
                                uint32_t /*outputTypeCount*/, const MFT_REGISTER_TYPE_INFO * /*outputTypes*/)
{
    if (!mediaPlatformStarted())
        return MF_E_NOT_STARTED;
    if (category != MFT_CATEGORY_VIDEO_ENCODER)
        return E_INVALIDARG;
    const AVCodec *encoder = encoderWithClassId(clsid);
    if (!encoder)
        return MF_E_TOPO_CODEC_NOT_FOUND;
    // Only an encoder that opens here may become the writer's choice.
    const auto &working = workingEncoders(encoder->id);
    if (std::find(working.begin(), working.end(), encoder) == working.end())
        return MF_E_TOPO_CODEC_NOT_FOUND;
    registerEncoderLocally(encoder);
    return S_OK;
}

}  // namespace orvalis::media
