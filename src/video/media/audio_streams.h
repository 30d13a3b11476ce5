#pragma once
// The writer's audio stream, one of two kinds chosen when the stream is added:
// - encoded: 16-bit PCM in, resampled and remixed with libswresample to the encoder's rate,
//   channels and sample format, cut into the encoder's frames and encoded (AAC, Windows Media
//   Audio 8 as wmav2, or PCM). Times count samples from the first kept sample's time; the part of
//   the sound before time 0 is cut off.
// - copied: packets of another file's stream written as they come.

#include "video/media/muxer.h"

#include <cstdint>
#include <memory>
#include <vector>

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
    virtual ~AudioStream() = default;
    // Adds the container stream with its codec parameters, before the header.
    virtual Status addTo(Muxer &muxer) = 0;
    // One chunk at time (100 ns); duration 0 when unknown. WriteFailed means the file is broken.
    virtual Status write(const uint8_t *bytes, size_t length, int64_t time, int64_t duration) = 0;
    // Writes what is still held, at the end.
    virtual Status drain() = 0;
};

Result<std::unique_ptr<AudioStream>> makeAudioEncodeStream(const AudioSettings &settings, bool globalHeader);
// source: the copied stream's codec parameters (configuration included).
Result<std::unique_ptr<AudioStream>> makeAudioCopyStream(const AVCodecParameters *source);

}  // namespace orvalis::media
