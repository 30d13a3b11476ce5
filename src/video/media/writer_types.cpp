#include "video/media/writer_types.h"

namespace orvalis::media {

uint32_t uint32Or(Attributes *attributes, Key key, uint32_t fallback)
{
    uint32_t value = 0;
    return attributes && SUCCEEDED(attributes->GetUINT32(key, &value)) ? value : fallback;
}

GUID guidOr(Attributes *attributes, Key key, GUID fallback)
{
    GUID value{};
    return attributes && SUCCEEDED(attributes->GetGUID(key, &value)) ? value : fallback;
}

std::vector<uint8_t> blobOf(Attributes *attributes, Key key)
{
    uint32_t size = 0;
    if (!attributes || FAILED(attributes->GetBlobSize(key, &size)) || size == 0)
        return {};
    std::vector<uint8_t> blob(size);
    if (FAILED(attributes->GetBlob(key, blob.data(), size, &size)))
        return {};
    blob.resize(size);
    return blob;
}

AVCodecID videoCodecOf(REFGUID subtype)
{
    if (subtype == MFVideoFormat_H264)
        return AV_CODEC_ID_H264;
    if (subtype == MFVideoFormat_HEVC)
        return AV_CODEC_ID_HEVC;
    if (subtype == MFVideoFormat_WMV1)
        return AV_CODEC_ID_WMV1;
    if (subtype == MFVideoFormat_NV12)
        return AV_CODEC_ID_RAWVIDEO;
    return AV_CODEC_ID_NONE;
}

AVCodecID audioCodecOf(REFGUID subtype)
{
    if (subtype == MFAudioFormat_AAC)
        return AV_CODEC_ID_AAC;
    if (subtype == MFAudioFormat_WMAudioV8)
        return AV_CODEC_ID_WMAV2;
    if (subtype == MFAudioFormat_PCM)
        return AV_CODEC_ID_PCM_S16LE;
    return AV_CODEC_ID_NONE;
}

}  // namespace orvalis::media
