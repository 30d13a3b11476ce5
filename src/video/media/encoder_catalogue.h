#pragma once
// The video encoders the writer can use: per codec, FFmpeg's encoders that really open here with
// the writer's settings (probed once, in FFmpeg's order), and the one chosen for each codec.

#include "video/media/media_error.h"
#include "video/media/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <vector>

namespace orvalis::media {

// The encoders of codec that open on this machine, in a stable order. Probed on first use.
const std::vector<const AVCodec *> &workingEncoders(AVCodecID codec);
// The registered encoder of codec, else the first working one, else null.
const AVCodec *chosenEncoder(AVCodecID codec);
// Makes encoder the writer's choice for its codec, unchecked.
void registerEncoderLocally(const AVCodec *encoder);

// The encoders of codec that open here; none for uncompressed NV12. NotStarted before the start-up.
Result<std::vector<const AVCodec *>> listVideoEncoders(VideoCodec codec);
// registerEncoderLocally for an encoder that opens here: NotStarted before the start-up, NoCodec
// for none or for an encoder that does not open here.
Status chooseEncoder(const AVCodec *encoder);

}  // namespace orvalis::media
