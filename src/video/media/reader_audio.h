#pragma once
// The audio stream of the source reader. Native type: subtype (AAC for AAC), channel count,
// sample rate, codec configuration (Key::CodecConfig) and the average byte rate where known.
// The decoding current type is 16-bit interleaved PCM at a requested rate and channel count,
// converted with libswresample.

#include "video/media/reader_stream.h"

#include <memory>

namespace orvalis::media {

std::unique_ptr<ReaderStream> makeAudioStream(Demuxer &demuxer, int index);

namespace testing {
bool audioResamplingRefused();
}  // namespace testing

}  // namespace orvalis::media
