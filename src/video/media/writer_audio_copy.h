#pragma once
// The writer's pass-through audio stream: compressed samples (AAC) are written as they come, with
// the codec configuration of their media type (Key::CodecConfig), without decoding.

#include "video/media/writer_stream.h"

#include <vector>

namespace orvalis::media {

class AudioCopyStream final : public WriterStream {
public:
    // type: the compressed type of both the input and the output.
    static HRESULT make(MediaType *type, AVCodecID codec, std::unique_ptr<WriterStream> *stream);

    HRESULT addTo(Muxer &muxer) override;
    HRESULT write(Sample *sample, Muxer &muxer) override;
    HRESULT drain(Muxer &muxer) override;

private:
    AudioCopyStream() = default;

    AVCodecID codec_ = AV_CODEC_ID_NONE;
    int sampleRate_ = 0;
    int channels_ = 0;
    int64_t bitRate_ = 0;
    std::vector<uint8_t> configuration_;
    PacketPtr packet_;
    AVRational timeBase_{1, 1};
    int streamIndex_ = -1;
};

}  // namespace orvalis::media
