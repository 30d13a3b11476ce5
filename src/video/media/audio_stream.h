#pragma once
// The writer's audio stream, of one of two kinds chosen when the stream is added:
// - encoded: 16-bit PCM in, resampled and remixed with libswresample to the encoder's rate,
//   channels and sample format, cut into the encoder's frames and encoded (AAC, Windows Media
//   Audio 8 as wmav2, or PCM). Times count samples from the first kept sample's time; the part of
//   the sound before time 0 is cut off.
// - copied: packets of another file's stream written as they come.

#include "video/media/muxer.h"

#include <cstdint>
#include <memory>

namespace orvalis::media {

enum class AudioCodec { Aac, Wma, Pcm };

// FFmpeg's codec of an audio codec: aac, wmav2, pcm_s16le.
AVCodecID codecIdOf(AudioCodec codec);

struct AudioSettings {
    AudioCodec codec = AudioCodec::Aac;
    int sampleRate = 48000, channels = 2;    // of the stream written
    int64_t bitRate = 0;                     // bits per second (ignored for PCM)
    int inputRate = 48000, inputChannels = 2;  // of the PCM the caller writes
};

class AudioStream {
public:
    static Result<std::unique_ptr<AudioStream>> encoding(const AudioSettings &settings, bool globalHeader);
    // source: the copied stream's codec parameters (configuration included).
    static Result<std::unique_ptr<AudioStream>> copying(const AVCodecParameters *source);

    // Adds the container stream with its codec parameters, before the header.
    Status addTo(Muxer &muxer);
    // One chunk at time (100 ns); duration 0 when unknown. WriteFailed means the file is broken.
    Status write(const uint8_t *bytes, size_t length, int64_t time, int64_t duration);
    // Writes what is still held, at the end.
    Status drain();

private:
    AudioStream() = default;
    Status setUp(const AudioSettings &settings, bool globalHeader);
    Status writeCopy(const uint8_t *bytes, size_t length, int64_t time, int64_t duration);
    // Converts frames of input (null: what the resampler still holds) into the queue.
    Status queue(const uint8_t *pcm, int frames);
    // Encodes whole encoder frames from the queue; with final, the rest too.
    Status encodeQueued(bool final);

    ParametersPtr copied_;  // the copied stream's parameters; null when encoding
    AVRational timeBase_{1, 1};
    CodecContextPtr encoder_;
    SwrPtr resampler_;
    AudioFifoPtr fifo_;
    FramePtr frame_;
    PacketPtr packet_;
    int inputRate_ = 0, inputChannels_ = 0;
    int frameSize_ = 0;  // samples per encoder frame
    bool started_ = false;
    int64_t nextPts_ = 0;  // in output samples
    Muxer *muxer_ = nullptr;
    int streamIndex_ = -1;
};

}  // namespace orvalis::media
