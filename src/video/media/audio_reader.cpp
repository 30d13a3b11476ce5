/*
 * Delivers the first audio stream of a file as timed chunks, either the raw packets or, once
 * decodeToPcm has succeeded, interleaved 16-bit PCM. The presence of decoder_ picks the path in
 * read: readPacket passes packets through, while readPcm pulls frames from the decoder and sends
 * them through a resampler built from the first usable frame. PCM times are counted from one
 * anchor stamp plus the samples produced since, and both decodeToPcm and seek drop that anchor.
 * Once the end is reached, read returns no chunk until seek clears the state.
 */
#include "video/media/audio_reader.h"

#include <algorithm>
#include <atomic>
#include <new>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace orvalis::media {
namespace testing {
namespace {
// Consulted only in decodeToPcm, so changing it does not affect a reader whose format is already
// chosen.
std::atomic<bool> resamplingRefused{false};
}  // namespace

void setAudioResamplingRefused(bool refused) { resamplingRefused.store(refused); }
}  // namespace testing

namespace {

constexpr int maxChannels = 16;
constexpr int maxSampleRate = 768000;

}  // namespace

Result<std::unique_ptr<AudioReader>> AudioReader::open(MediaFile file)
{
    const int index = file.nthStream(AVMEDIA_TYPE_AUDIO, 0);
    if (index < 0)
        return MediaError{Errc::NoStream, "no audio stream"};
    return std::unique_ptr<AudioReader>(new AudioReader(std::move(file), index));
}

AudioReader::AudioReader(MediaFile file, int index) : file_(std::move(file)), index_(index)
{
    const AVCodecParameters *parameters = file_.stream(index_)->codecpar;
    format_.codec = parameters->codec_id;
    // Negative values become 0, which callers read as "the file does not say".
    format_.channels = std::max(parameters->ch_layout.nb_channels, 0);
    format_.sampleRate = std::max(parameters->sample_rate, 0);
}

AudioReader::~AudioReader()
{
    av_channel_layout_uninit(&inLayout_);
}

// May be called again to change the output format: the open decoder is kept, while the resampler
// and the anchor are dropped so that the next frame rebuilds both. ended_ is left alone, so a
// reader already at its end still needs a seek.
Status AudioReader::decodeToPcm(int channels, int rate)
{
    // Zeros are replaced before the range check, so asking for the file's own value fails with
    // BadFormat when the file does not state one.
    if (channels == 0)
        channels = format_.channels;
    if (rate == 0)
        rate = format_.sampleRate;
    if (channels <= 0 || channels > maxChannels || rate <= 0 || rate > maxSampleRate)
        return MediaError{Errc::BadFormat, "no usable PCM format"};
    if (testing::resamplingRefused.load() && (channels != format_.channels || rate != format_.sampleRate))
        return MediaError{Errc::BadFormat, "resampling refused"};
    if (!decoder_) {
        frame_.reset(av_frame_alloc());
        if (!frame_)
            return MediaError{Errc::OutOfMemory, "no memory for a frame"};
        if (Status failed = StreamDecoder::open(file_.stream(index_), 1).moveInto(decoder_))
            return failed;
    }
    // Stored only after every check and the decoder's opening have succeeded, so a failed call
    // leaves pcmChannels and pcmRate as they were.
    outChannels_ = channels;
    outRate_ = rate;
    resampler_.reset();
    anchored_ = false;
    drained_ = false;
    return std::nullopt;
}

Status AudioReader::seek(int64_t time)
{
    // The status is held back until the end, so decoder and timing state are reset even when the
    // file seek fails.
    Status status = file_.seek(index_, time);
    if (decoder_)
        decoder_->flush();
    // The old resampler may still hold samples from before the seek, which would otherwise be
    // mixed into the sound at the new position.
    resampler_.reset();
    anchored_ = drained_ = ended_ = false;
    nextTime_ = 0;
    return status;
}

Result<std::optional<AudioChunk>> AudioReader::read()
{
    if (ended_)
        return std::optional<AudioChunk>{};
    // Growing a chunk's byte vector can throw; callers get that as an ordinary error result
    // instead.
    try {
        return decoder_ ? readPcm() : readPacket();
    } catch (const std::bad_alloc &) {
        return MediaError{Errc::OutOfMemory, "no memory for the sound"};
    }
}

Result<std::optional<AudioChunk>> AudioReader::readPacket()
{
    PacketPtr packet = file_.nextPacket(index_);
    if (!packet) {
        ended_ = true;
        return std::optional<AudioChunk>{};
    }
    const AVRational base = file_.stream(index_)->time_base;
    AudioChunk chunk;
    if (packet->size > 0)
        chunk.bytes.assign(packet->data, packet->data + packet->size);
    // Presentation time comes first, then decoding time, and a packet with neither starts where
    // the previous one ended. For example, after a packet at 0 lasting 1024 ticks of 1/48000 s, an
    // unstamped packet gets about 213333.
    const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    chunk.time = stamp != AV_NOPTS_VALUE ? file_.fileTime(stamp, base) : nextTime_;
    chunk.duration = packet->duration > 0 ? toHundredNs(packet->duration, base) : 0;
    nextTime_ = chunk.time + chunk.duration;
    return std::optional<AudioChunk>(std::move(chunk));
}

// Loops until there is a chunk, an error or the end, because one frame may yield no output while
// the resampler is still filling up.
Result<std::optional<AudioChunk>> AudioReader::readPcm()
{
    for (;;) {
        Result<bool> got = decoder_->next(file_, index_, frame_.get());
        if (!got)
            return got.error();
        if (!*got) {
            // When the frames run out, the first pass sets drained_ and asks the resampler for its
            // tail, which is returned as a last chunk if there is one. The next time no frame
            // comes, drained_ is already set and the stream ends. Without a resampler there is no
            // tail, so it ends at once.
            if (!resampler_ || drained_) {
                ended_ = true;
                return std::optional<AudioChunk>{};
            }
            drained_ = true;
            Result<std::optional<AudioChunk>> rest = resample(nullptr, 0);
            if (!rest || rest->has_value())
                return rest;
            continue;
        }
        const AVFrame *frame = frame_.get();
        Result<std::optional<AudioChunk>> chunk = std::optional<AudioChunk>{};
        if (frame->nb_samples > 0 && frame->sample_rate > 0 && frame->ch_layout.nb_channels > 0) {
            Status failed;
            // A stream can change its sample format, rate or layout midway, and the resampler
            // accepts only the input it was opened for. The output format stays the same, so the
            // anchor and the sample count carry on across the change.
            if (!resampler_ || frame->format != inFormat_ || frame->sample_rate != inRate_ ||
                av_channel_layout_compare(&frame->ch_layout, &inLayout_) != 0)
                failed = openResampler(frame);
            // Only the first frame after decodeToPcm or seek sets the anchor. Stamps of later
            // frames are ignored, so rounding or jitter in them cannot open gaps between chunks.
            if (!failed && !anchored_) {
                const int64_t stamp =
                    frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
                anchorTime_ = stamp != AV_NOPTS_VALUE ? file_.fileTime(stamp, file_.stream(index_)->time_base)
                                                      : nextTime_;
                producedSamples_ = 0;
                anchored_ = true;
            }
            chunk = failed ? Result<std::optional<AudioChunk>>(*failed)
                           : resample(const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
        }
        // Done only after resample has consumed the frame's data, and before every return that
        // follows, so the frame is empty for the next decode.
        av_frame_unref(frame_.get());
        if (!chunk || chunk->has_value())
            return chunk;
    }
}

// Builds a resampler from this frame's format to 16-bit interleaved output. resampler_ is cleared
// first and set only after swr_init succeeds, so a failure leaves it null and a later frame tries
// again.
Status AudioReader::openResampler(const AVFrame *frame)
{
    resampler_.reset();
    // The resampler needs to know which channel is which; a frame that does not say gets the
    // usual layout for its count.
    AVChannelLayout layout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
        return MediaError{Errc::OutOfMemory, "no memory for a channel layout"};
    AVChannelLayout output{};  // a default layout holds no memory
    av_channel_layout_default(&output, outChannels_);
    SwrContext *made = nullptr;
    const int set = swr_alloc_set_opts2(&made, &output, AV_SAMPLE_FMT_S16, outRate_, &layout,
                                        static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    // Released before the result is checked, so success and failure both free it.
    av_channel_layout_uninit(&layout);
    SwrPtr resampler(made);
    if (set < 0)
        return ffmpegError(Errc::BadFormat, "resampler", set);
    if (int error = swr_init(resampler.get()); error < 0)
        return ffmpegError(Errc::BadFormat, "resampler", error);
    resampler_ = std::move(resampler);
    // The layout compared against later frames is the frame's own, unspecified or not.
    av_channel_layout_uninit(&inLayout_);
    av_channel_layout_copy(&inLayout_, &frame->ch_layout);
    inFormat_ = frame->format;
    inRate_ = frame->sample_rate;
    return std::nullopt;
}

Result<std::optional<AudioChunk>> AudioReader::resample(const uint8_t **input, int count)
{
    // An upper bound that includes samples held from earlier calls; the real count comes from
    // swr_convert, and the buffer is cut down to it.
    const int capacity = swr_get_out_samples(resampler_.get(), count);
    if (capacity < 0)
        return ffmpegError(Errc::BadData, "resample", capacity);
    if (capacity == 0)
        return std::optional<AudioChunk>{};
    AudioChunk chunk;
    chunk.bytes.resize(static_cast<size_t>(capacity) * outChannels_ * 2);
    uint8_t *data = chunk.bytes.data();
    const int got = swr_convert(resampler_.get(), &data, capacity, input, count);
    if (got < 0)
        return ffmpegError(Errc::BadData, "resample", got);
    if (got == 0)
        return std::optional<AudioChunk>{};
    chunk.bytes.resize(static_cast<size_t>(got) * outChannels_ * 2);
    // Times follow the samples delivered since the anchor, so consecutive chunks abut exactly.
    chunk.time = anchorTime_ + av_rescale(producedSamples_, 10000000, outRate_);
    // The duration is the difference of two rounded times, not a rounded length. At 48000 Hz with
    // an anchor of 0, two chunks of 1024 samples end at 213333 and 426667, so the second lasts
    // 213334 and no rounding error builds up.
    producedSamples_ += got;
    chunk.duration = anchorTime_ + av_rescale(producedSamples_, 10000000, outRate_) - chunk.time;
    return std::optional<AudioChunk>(std::move(chunk));
}

}  // namespace orvalis::media
