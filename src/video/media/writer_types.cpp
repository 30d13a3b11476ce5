/*
 * Reads attributes without passing errors on: a null store, a missing key or a failed read ends as
 * the fallback or an empty vector, so callers need no checks of their own. The codec lookups
 * likewise answer AV_CODEC_ID_NONE, which checkTargetType turns into a refusal.
 */
#include "video/media/writer_types.h"

namespace orvalis::media {

uint32_t uint32Or(Attributes *attributes, Key key, uint32_t fallback)
{
    uint32_t value = 0;
    return attributes && SUCCEEDED(attributes->GetUINT32(key, &value)) ? value : fallback;
}

Format guidOr(Attributes *attributes, Key key, Format fallback)
{
    Format value{};
    return attributes && SUCCEEDED(attributes->GetFormat(key, &value)) ? value : fallback;
}

std::vector<uint8_t> blobOf(Attributes *attributes, Key key)
{
    uint32_t size = 0;
    // A blob of zero length thus reads the same as an absent one.
    if (!attributes || FAILED(attributes->GetBlobSize(key, &size)) || size == 0)
        return {};
    std::vector<uint8_t> blob(size);
    if (FAILED(attributes->GetBlob(key, blob.data(), size, &size)))
        return {};
    // GetBlob was given size by address, so the vector follows whatever length it reported.
    blob.resize(size);
    return blob;
}

AVCodecID videoCodecOf(Format subtype)
{
    if (subtype == Format::H264)
        return AV_CODEC_ID_H264;
    if (subtype == Format::Hevc)
        return AV_CODEC_ID_HEVC;
    if (subtype == Format::Wmv1)
        return AV_CODEC_ID_WMV1;
    if (subtype == Format::Nv12)
        return AV_CODEC_ID_RAWVIDEO;
    return AV_CODEC_ID_NONE;
}

AVCodecID audioCodecOf(Format subtype)
{
    if (subtype == Format::Aac)
        return AV_CODEC_ID_AAC;
    if (subtype == Format::WmAudioV8)
        return AV_CODEC_ID_WMAV2;
    if (subtype == Format::Pcm)
        return AV_CODEC_ID_PCM_S16LE;
    return AV_CODEC_ID_NONE;
}

}  // namespace orvalis::media
