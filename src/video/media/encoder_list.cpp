/*
 * Offers the listing and choosing of encoders with HRESULT codes. Both functions check the
 * start-up first, then rely on workingEncoders for what opens here; a choice is registered only
 * after it is found in that list.
 */
#include "video/media/encoder_list.h"

#include "video/media/startup.h"
#include "video/media/writer_encoder_catalogue.h"
#include "video/media/writer_types.h"

#include <algorithm>

namespace orvalis::media {

HRESULT listVideoEncoders(Format subtype, std::vector<const AVCodec *> *encoders)
{
    // Cleared before any check, so the caller sees an empty list on each early return.
    encoders->clear();
    if (!mediaPlatformStarted())
        return MF_E_NOT_STARTED;
    const AVCodecID codec = videoCodecOf(subtype);
    if (codec == AV_CODEC_ID_NONE || codec == AV_CODEC_ID_RAWVIDEO)
        return S_OK;
    *encoders = workingEncoders(codec);
    return S_OK;
}

HRESULT chooseEncoder(const AVCodec *encoder)
{
    if (!mediaPlatformStarted())
        return MF_E_NOT_STARTED;
    if (!encoder)
        return MF_E_TOPO_CODEC_NOT_FOUND;
    const auto &working = workingEncoders(encoder->id);
    if (std::find(working.begin(), working.end(), encoder) == working.end())
        return MF_E_TOPO_CODEC_NOT_FOUND;
    registerEncoderLocally(encoder);
    return S_OK;
}

}  // namespace orvalis::media
