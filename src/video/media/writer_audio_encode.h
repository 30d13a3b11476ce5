#pragma once
// The writer's encoded audio stream: 16-bit PCM in, resampled and remixed with libswresample to
// the encoder's rate, channels and sample format, cut into the encoder's frames and encoded (AAC,
// Windows Media Audio 8 as wmav2, or PCM). Time stamps count samples from the first sample's time;
// the part of the audio before time 0 is cut off.

#include "video/media/writer_stream.h"

namespace orvalis::media {

struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
};

class AudioEncodeStream final : public WriterStream {
public:
    // bitRate in bits per second (ignored for PCM).
    static HRESULT make(AVCodecID codec, AudioFormat output, int64_t bitRate, AudioFormat input, bool globalHeader,
                        std::unique_ptr<WriterStream> *stream);

    HRESULT addTo(Muxer &muxer) override;
    HRESULT write(Sample *sample, Muxer &muxer) override;
    HRESULT drain(Muxer &muxer) override;

private:
    AudioEncodeStream() = default;
    HRESULT setUp(AVCodecID codec, AudioFormat output, int64_t bitRate, AudioFormat input, bool globalHeader);
    // Converts frames of input (null: what the resampler still holds) into the queue.
    HRESULT queue(const uint8_t *pcm, int frames);
    // Cuts what lies before time 0, sets the time line on the first sample kept, and queues the rest.
    HRESULT queueSample(const LockedSample &locked);
    // Encodes whole encoder frames from the queue; with final, the rest too.
    HRESULT encodeQueued(Muxer &muxer, bool final);

    CodecContextPtr encoder_;
    SwrPtr resampler_;
    AudioFifoPtr fifo_;
    FramePtr frame_;
    PacketPtr packet_;
    AudioFormat input_;
    int frameSize_ = 0;  // samples per encoder frame
    bool started_ = false;
    int64_t nextPts_ = 0;  // in output samples
    int streamIndex_ = -1;
};

}  // namespace orvalis::media
