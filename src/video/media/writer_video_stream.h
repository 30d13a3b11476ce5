#pragma once
// The writer's video stream: RGB32 (BGRA, bottom row first) or NV12 frames, converted once per
// frame with libswscale into the encoder's pixel format, then encoded and written on a worker
// thread while the caller goes on. A failure of the encoder or the file is reported by the next
// write or by drain.

#include "video/media/writer_encode_worker.h"
#include "video/media/writer_stream.h"
#include "video/media/writer_video_encoder.h"

namespace orvalis::media {

class VideoEncodeStream final : public WriterStream {
public:
    // inputSubtype: Format::Rgb32 or Format::Nv12.
    static HRESULT make(const AVCodec *codec, const VideoEncoderSettings &settings, Format inputSubtype,
                        std::unique_ptr<WriterStream> *stream);

    HRESULT addTo(Muxer &muxer) override;
    HRESULT write(Sample *sample, Muxer &muxer) override;
    HRESULT drain(Muxer &muxer) override;

private:
    VideoEncodeStream() = default;
    HRESULT setUp(const AVCodec *codec, const VideoEncoderSettings &settings, Format inputSubtype);
    HRESULT convert(uint8_t *bytes, uint32_t length, AVFrame *picture);

    CodecContextPtr encoder_;
    SwsPtr converter_;
    FramePtr source_;   // wraps the caller's buffer, no copy
    // The encoder's input, two in turn: one is converted while the worker encodes the other.
    FramePtr pictures_[2];
    int next_ = 0;
    std::unique_ptr<EncodeWorker> worker_;
    PacketPtr packet_;
    AVPixelFormat inputFormat_ = AV_PIX_FMT_NONE;
    bool bottomUp_ = false;
    uint32_t inputLength_ = 0;
    int64_t lastPts_ = AV_NOPTS_VALUE;
    int streamIndex_ = -1;
};

}  // namespace orvalis::media
