#pragma once
// The sound of one file: its first audio stream as the container holds it (compressed packets,
// for copying into another file) or decoded to interleaved signed 16-bit PCM at a chosen rate and
// channel count. Times are 100-ns counts; decoded chunks abut exactly.

#include "video/media/media_file.h"
#include "video/media/stream_decoder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvalis::media {

struct AudioFormat {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int channels = 0;    // 0 when the file does not say
    int sampleRate = 0;  // Hz, 0 when the file does not say
};

struct AudioChunk {
    int64_t time = 0;
    int64_t duration = 0;  // 0 when the packet carries none
    std::vector<uint8_t> bytes;
};

class AudioReader {
public:
    // NoStream when the file has no audio stream.
    static Result<std::unique_ptr<AudioReader>> open(MediaFile file);
    ~AudioReader();
    AudioReader(const AudioReader &) = delete;
    AudioReader &operator=(const AudioReader &) = delete;

    const AudioFormat &format() const { return format_; }
    // The stream's codec parameters (configuration included), for a writer that copies it.
    const AVCodecParameters *parameters() const { return file_.stream(index_)->codecpar; }
    std::optional<int64_t> duration() const { return file_.duration(); }
    // From now on chunks are PCM at channels and rate (0: the file's own). BadFormat for a count
    // or rate out of range, NoCodec when the stream cannot be decoded.
    Status decodeToPcm(int channels, int rate);
    // The PCM's channels and rate; 0 while chunks are compressed.
    int pcmChannels() const { return outChannels_; }
    int pcmRate() const { return outRate_; }
    // The next chunk, or none at the end of the stream.
    Result<std::optional<AudioChunk>> read();
    Status seek(int64_t time);

private:
    AudioReader(MediaFile file, int index);
    Result<std::optional<AudioChunk>> readPacket();
    Result<std::optional<AudioChunk>> readPcm();
    Status openResampler(const AVFrame *frame);
    // Converts input (null: what the resampler still holds) into a chunk; none when empty.
    Result<std::optional<AudioChunk>> resample(const uint8_t **input, int count);

    MediaFile file_;
    int index_;
    AudioFormat format_;
    std::optional<StreamDecoder> decoder_;
    FramePtr frame_;
    int outChannels_ = 0;
    int outRate_ = 0;
    SwrPtr resampler_;
    AVChannelLayout inLayout_{};
    int inFormat_ = -1;
    int inRate_ = 0;
    bool anchored_ = false;
    bool drained_ = false;
    bool ended_ = false;
    int64_t anchorTime_ = 0;
    int64_t producedSamples_ = 0;
    int64_t nextTime_ = 0;
};

namespace testing {
// While set, asking for a rate or channel count other than the file's own fails with BadFormat,
// as on a platform without a resampler.
void setAudioResamplingRefused(bool refused);
}  // namespace testing

}  // namespace orvalis::media
