#include "audio/audio_track_reader.h"

#include "misc/engine_log.h"
#include "video/media/source_reader.h"
#include "video/media/utf.h"

#include <algorithm>
#include <cmath>

namespace orvalis {
namespace {

using namespace media;

constexpr uint32_t kAudio = MF_SOURCE_READER_FIRST_AUDIO_STREAM;
constexpr float kHundredNsPerSecond = 10000000.0f;
// A synchronous read comes back without a sample only at the end of the stream; a reader that kept
// answering so without saying so would otherwise hold the run for ever.
constexpr int kMaxEmptyReads = 1000;
// The track reserves room once; more than this is left to growth as samples really arrive.
constexpr double kMaxReservedBytes = 256.0 * 1024 * 1024;

// What the reader delivers once the output type is set.
struct OutputFormat {
    uint32_t channels = 1;
    uint32_t rate = 0;
    uint32_t byteRate = 0;  // 0 when the output type does not say
};

// Turns on the first audio stream alone and asks for 16-bit PCM, resampled to the target format
// while the syncer allows it. False on a set-up failure.
bool setUpOutput(AudioSyncer &syncer, SourceReader *reader, OutputFormat &format)
{
    if (FAILED(reader->selectStream(MF_SOURCE_READER_ALL_STREAMS, false)) ||
        FAILED(reader->selectStream(kAudio, true)))
        return false;

    ComPtr<MediaType> native;
    if (FAILED(reader->currentType(kAudio, native.ReleaseAndGetAddressOf())))
        return false;
    native->GetUINT32(Key::AudioChannels, &syncer.nativeChannels);  // a missing count does not matter
    if (FAILED(native->GetUINT32(Key::AudioSampleRate, &syncer.nativeRate)))
        return false;

    ComPtr<MediaType> requested;
    if (FAILED(MFCreateMediaType(requested.ReleaseAndGetAddressOf())) ||
        FAILED(requested->SetFormat(Key::MajorType, Format::Audio)) ||
        FAILED(requested->SetFormat(Key::Subtype, Format::Pcm)))
        return false;
    if (syncer.resampleEnabled) {
        requested->SetUINT32(Key::AudioChannels, syncer.targetChannels);
        if (FAILED(requested->SetUINT32(Key::AudioSampleRate, syncer.targetRate)))
            return false;
    }
    if (FAILED(reader->setCurrentType(kAudio, requested.Get())))
        return false;

    ComPtr<MediaType> output;
    if (FAILED(reader->currentType(kAudio, output.ReleaseAndGetAddressOf())) ||
        FAILED(reader->selectStream(kAudio, true)))
        return false;
    const bool resampling = syncer.resampleEnabled != 0;
    if (FAILED(output->GetUINT32(Key::AudioChannels, &format.channels)) || format.channels == 0)
        format.channels = resampling ? syncer.targetChannels : std::max(syncer.nativeChannels, 1u);
    if (FAILED(output->GetUINT32(Key::AudioSampleRate, &format.rate)))
        format.rate = resampling ? syncer.targetRate : syncer.nativeRate;
    if (FAILED(output->GetUINT32(Key::AudioBytesPerSecond, &format.byteRate)))
        format.byteRate = 0;
    return format.channels > 0;
}

// The file's duration in seconds, 0 when the file gives none.
float durationSeconds(SourceReader *reader)
{
    const std::optional<int64_t> duration = reader->duration();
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

// Copies one sample's bytes into the track. False when its buffer cannot be had.
bool appendSample(Sample *sample, MonoAppender &appender)
{
    ComPtr<MediaBuffer> buffer;
    if (FAILED(bufferOf(sample, &buffer)))
        return false;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    if (FAILED(buffer->Lock(&data, nullptr, &length)))
        return false;
    if (data)
        appender.append(data, length);
    return SUCCEEDED(buffer->Unlock());
}

// Reads samples until one reaches the time limit, the stream ends, or reading fails.
void readSamples(SourceReader *reader, float timeLimit, MonoAppender &appender, AudioTrack &track)
{
    int emptyReads = 0;
    do {
        uint32_t flags = 0;
        ComPtr<Sample> sample;
        if (FAILED(reader->readSample(kAudio, nullptr, &flags, nullptr, sample.ReleaseAndGetAddressOf())))
            return;
        if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
            logMessage(ENG_LOG_ERROR, "Type change-Should not happen");
            return;
        }
        if (flags & MF_SOURCE_READERF_ENDOFSTREAM)
            return;
        if (!sample) {
            logMessage(ENG_LOG_INFO, "No sample this loop");
            if (++emptyReads >= kMaxEmptyReads)
                return;
            continue;
        }
        emptyReads = 0;
        int64_t time = 0;
        // Without a time the limit cannot be applied.
        if (FAILED(sample->GetSampleTime(&time)))
            return;
        track.lastSampleTime = static_cast<float>(time) / kHundredNsPerSecond;
        if (!appendSample(sample.Get(), appender))
            return;
    } while (timeLimit > track.lastSampleTime);
}

}  // namespace

FileOutcome readAudioFile(AudioSyncer &syncer, uint32_t index, float timeLimit, AudioTrack &track)
{
    track = AudioTrack{};
    const char16_t *path = syncer.filePaths[index];
    SourceReaderPtr reader;
    HRESULT status = openSourceReader(path, {}, &reader);
    if (FAILED(status)) {
        logMessage(ENG_LOG_ERROR, "Error opening input file: %s %x", utf16ToUtf8Lossy(path).c_str(),
                   static_cast<unsigned>(status));
        return FileOutcome::Skipped;
    }
    bool selected = false;
    if (FAILED(reader->streamSelected(kAudio, &selected)))
        return FileOutcome::Skipped;

    OutputFormat format;
    if (!setUpOutput(syncer, reader.get(), format))
        return FileOutcome::SetUpFailed;
    track.rate = format.rate;
    const float duration = durationSeconds(reader.get());
    track.samples.reserve(reservedSamples(format, duration, timeLimit));

    if (timeLimit > 0.0f) {
        MonoAppender appender(track.samples, format.channels);
        readSamples(reader.get(), timeLimit, appender, track);
    }
    return FileOutcome::Read;
}

}  // namespace orvalis
