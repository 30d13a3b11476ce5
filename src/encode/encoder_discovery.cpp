/*
 * Asks listVideoEncoders which encoders a codec has, to count them or to hand the first to
 * chooseEncoder; a failed listing counts as no encoders.
 */
#include "encode/encoder_discovery.h"

#include "OrvalisEngine.h"
#include "encode/encoder_output_type.h"
#include "video/media/encoder_catalogue.h"

#include <vector>

namespace orvalis {

using namespace media;

int32_t countEncoders(VideoCodec codec)
{
    Result<std::vector<const AVCodec *>> encoders = listVideoEncoders(codec);
    return encoders ? static_cast<int32_t>(encoders->size()) : 0;
}

void registerFirstEncoder(VideoCodec codec)
{
    Result<std::vector<const AVCodec *>> encoders = listVideoEncoders(codec);
    if (encoders && !encoders->empty())
        chooseEncoder(encoders->front());
}

}  // namespace orvalis

using namespace orvalis;

ORVALIS_API int32_t encodersAvailable(int32_t type)
{
    if (!usesEncoder(type))
        return 0;
    VideoCodec codec{};
    // The result needs no check, because each type that usesEncoder accepts has a codec here.
    codecOfEncoderType(type, &codec);
    return countEncoders(codec);
}
