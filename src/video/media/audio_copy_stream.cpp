/*
 * Passes already compressed audio packets to a muxer without decoding them. makeAudioCopyStream
 * validates and duplicates the source's codec parameters and sets a clock of one tick per sample;
 * addTo then gives those parameters to a new container stream and records the muxer, and write
 * wraps each chunk in a packet for it. addTo has to succeed before write, which uses the recorded
 * muxer pointer without a check.
 */
#include "video/media/audio_streams.h"

#include "video/media/time_units.h"

#include <cstring>

namespace orvalis::media {
namespace {

class AudioCopyStream final : public AudioStream {
public:
    // A constructor cannot return a Status, so a failed packet allocation is left for addTo to
    // report.
    explicit AudioCopyStream(ParametersPtr source) : source_(std::move(source)), packet_(av_packet_alloc()) {}

    Status addTo(Muxer &muxer) override
    {
        AVStream *stream = muxer.addStream();
        if (!stream || !packet_ || avcodec_parameters_copy(stream->codecpar, source_.get()) < 0)
            return MediaError{Errc::OutOfMemory, "no memory for the audio stream"};
        // The container's own tag for the codec, not the source container's.
        stream->codecpar->codec_tag = 0;
        // Supplies the usual AAC frame length only when the source parameters give none; a
        // positive length is kept.
        if (source_->codec_id == AV_CODEC_ID_AAC && stream->codecpar->frame_size <= 0)
            stream->codecpar->frame_size = 1024;
        stream->time_base = timeBase_;
        streamIndex_ = stream->index;
        muxer_ = &muxer;
        return std::nullopt;
    }

    Status write(const uint8_t *bytes, size_t length, int64_t time, int64_t duration) override
    {
        if (length == 0)
            return MediaError{Errc::BadFormat, "an empty packet"};
        // The length plus FFmpeg's padding has to fit in an int, which also keeps the cast from
        // overflowing.
        if (length > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE || av_new_packet(packet_.get(), static_cast<int>(length)) < 0)
            return MediaError{Errc::OutOfMemory, "no memory for a packet"};
        std::memcpy(packet_->data, bytes, length);
        packet_->pts = packet_->dts = fromHundredNs(time, timeBase_);
        packet_->duration = fromHundredNs(duration, timeBase_);
        packet_->flags |= AV_PKT_FLAG_KEY;
        return muxer_->write(packet_.get(), timeBase_, streamIndex_);
    }

    Status drain() override { return std::nullopt; }

    AVRational timeBase_{1, 1};

private:
    ParametersPtr source_;
    PacketPtr packet_;
    Muxer *muxer_ = nullptr;
    int streamIndex_ = -1;
};

}  // namespace

Result<std::unique_ptr<AudioStream>> makeAudioCopyStream(const AVCodecParameters *source)
{
    if (!source || source->sample_rate <= 0 || source->ch_layout.nb_channels <= 0 || source->ch_layout.nb_channels > 64)
        return MediaError{Errc::BadFormat, "no usable audio to copy"};
    // The stream owns this copy, so source need not outlive the call.
    ParametersPtr copy(avcodec_parameters_alloc());
    if (!copy || avcodec_parameters_copy(copy.get(), source) < 0)
        return MediaError{Errc::OutOfMemory, "no memory for the audio stream"};
    auto made = std::make_unique<AudioCopyStream>(std::move(copy));
    made->timeBase_ = AVRational{1, source->sample_rate};
    return std::unique_ptr<AudioStream>(std::move(made));
}

}  // namespace orvalis::media
