#include "encode/encoder_discovery.h"

#include "OrvalisEngine.h"
#include "encode/encoder_output_type.h"
#include "video/media/encoder_list.h"

#include <vector>

namespace orvalis {

using namespace media;

int32_t countEncoders(Format subtype)
{
    std::vector<const AVCodec *> encoders;
    listVideoEncoders(subtype, &encoders);
    return static_cast<int32_t>(encoders.size());
}

void registerFirstEncoder(Format subtype)
{
    std::vector<const AVCodec *> encoders;
    if (SUCCEEDED(listVideoEncoders(subtype, &encoders)) && !encoders.empty())
        chooseEncoder(encoders.front());
}

}  // namespace orvalis

using namespace orvalis;

ORVALIS_API int32_t encodersAvailable(int32_t type)
{
    if (!usesEncoder(type))
        return 0;
    Format subtype{};
    subtypeOfEncoderType(type, &subtype);
    return countEncoders(subtype);
}
