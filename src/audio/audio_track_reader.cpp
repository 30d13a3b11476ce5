#include "audio/audio_track_reader.h"

#include "misc/engine_log.h"
#include "video/media/audio_reader.h"
#include "video/media/utf.h"
#include "video/result_codes.h"

#include <algorithm>
#include <cmath>

namespace orvalis {
namespace {

using namespace media;

constexpr float kHundredNsPerSecond = 10000000.0f;
// The track reserves room once; more than this is left to growth as samples really arrive.
constexpr double kMaxReservedBytes = 256.0 * 1024 * 1024;

// What the reader delivers once the output type is set.
struct OutputFormat {
    uint32_t channels = 1;
    uint32_t rate = 0;
    uint32_t byteRate = 0;  // 0 when the output type does not say
};

// Asks for 16-bit PCM, resampled to the target format while the syncer allows it. False on a
// set-up failure.
bool setUpOutput(AudioSyncer &syncer, AudioReader &reader, OutputFormat &format)
{
    const AudioFormat &native = reader.format();
    syncer.nativeChannels = static_cast<uint32_t>(native.channels);  // a missing count does not matter
    if (native.sampleRate <= 0)
        return false;
    syncer.nativeRate = static_cast<uint32_t>(native.sampleRate);
    const bool resampling = syncer.resampleEnabled != 0;
    if (reader.decodeToPcm(resampling ? static_cast<int>(syncer.targetChannels) : 0,
                           resampling ? static_cast<int>(syncer.targetRate) : 0))
        return false;
    format.channels = static_cast<uint32_t>(reader.pcmChannels());
    format.rate = static_cast<uint32_t>(reader.pcmRate());
    format.byteRate = format.rate * 2 * format.channels;
    return format.channels > 0;
}

// The file's duration in seconds, 0 when the file gives none.
float durationSeconds(const AudioReader &reader)
{
    const std::optional<int64_t> duration = reader.duration();
    return duration ? static_cast<float>(*duration) / kHundredNsPerSecond : 0.0f;
}

// Room for the file's whole duration at the output byte rate, but never more than the time limit
// lets through (plus a second for the sample that crosses it): a wrong container duration must not
// claim memory that reading will never use. 0 when the duration or the byte rate is unknown.
size_t reservedSamples(const OutputFormat &format, float duration, float timeLimit)
{
    if (format.byteRate == 0 || !(duration > 0.0f) || !(timeLimit > 0.0f))
        return 0;
    double bytes = std::trunc(static_cast<float>(format.byteRate) * duration);
    bytes = std::min({bytes, (static_cast<double>(timeLimit) + 1.0) * format.byteRate, kMaxReservedBytes});
    return bytes > 0.0 ? static_cast<size_t>(bytes) / (2 * static_cast<size_t>(format.channels)) : 0;
}

// Appends interleaved 16-bit little-endian frames to a track, mixed down to one channel. A frame
// split between two buffers is completed by the next one.
class MonoAppender {
public:
    MonoAppender(std::vector<int16_t> &samples, uint32_t channels)
        : samples_(samples), channels_(channels), frameBytes_(2 * static_cast<size_t>(channels))
    {
        pending_.reserve(frameBytes_);
    }

    void append(const uint8_t *data, size_t length)
    {
        size_t offset = 0;
        if (!pending_.empty()) {
            size_t take = std::min(frameBytes_ - pending_.size(), length);
            pending_.insert(pending_.end(), data, data + take);
            offset = take;
            if (pending_.size() < frameBytes_)
                return;
            addFrame(pending_.data());
            pending_.clear();
        }
        for (; offset + frameBytes_ <= length; offset += frameBytes_)
            addFrame(data + offset);
        pending_.assign(data + offset, data + length);
    }

private:
    void addFrame(const uint8_t *frame)
    {
        int64_t sum = 0;
        for (size_t c = 0; c < channels_; ++c)
            sum += static_cast<int16_t>(static_cast<uint16_t>(frame[2 * c] | frame[2 * c + 1] << 8));
        samples_.push_back(static_cast<int16_t>(sum / static_cast<int64_t>(channels_)));
    }

    std::vector<int16_t> &samples_;
    const uint32_t channels_;
    const size_t frameBytes_;
    std::vector<uint8_t> pending_;
};

// Reads chunks until one reaches the time limit, the stream ends, or reading fails.
void readSamples(AudioReader &reader, float timeLimit, MonoAppender &appender, AudioTrack &track)
{
    do {
        Result<std::optional<AudioChunk>> chunk = reader.read();
        if (!chunk || !chunk->has_value())
            return;
        track.lastSampleTime = static_cast<float>((*chunk)->time) / kHundredNsPerSecond;
        appender.append((*chunk)->bytes.data(), (*chunk)->bytes.size());
    } while (timeLimit > track.lastSampleTime);
}

}  // namespace

FileOutcome readAudioFile(AudioSyncer &syncer, uint32_t index, float timeLimit, AudioTrack &track)
{
    track = AudioTrack{};
    const char16_t *path = syncer.filePaths[index];
    Result<MediaFile> file = MediaFile::open(path);
    if (!file) {
        logMessage(ENG_LOG_ERROR, "Error opening input file: %s %x", utf16ToUtf8Lossy(path).c_str(),
                   static_cast<unsigned>(resultCode(file.error())));
        return FileOutcome::Skipped;
    }
    Result<std::unique_ptr<AudioReader>> reader = AudioReader::open(std::move(*file));
    if (!reader)
        return FileOutcome::Skipped;

    OutputFormat format;
    if (!setUpOutput(syncer, **reader, format))
        return FileOutcome::SetUpFailed;
    track.rate = format.rate;
    const float duration = durationSeconds(**reader);
    track.samples.reserve(reservedSamples(format, duration, timeLimit));

    if (timeLimit > 0.0f) {
        MonoAppender appender(track.samples, format.channels);
        readSamples(**reader, timeLimit, appender, track);
    }
    return FileOutcome::Read;
}

}  // namespace orvalis
