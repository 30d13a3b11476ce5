/*
 * Turns timed sound chunks into packets for a muxer, by encoding PCM or by passing compressed
 * packets through; a non-null copied_ selects the second path. For encoding, setUp opens the
 * encoder, a resampler to its format and a sample queue; write converts PCM into the queue and
 * encodes the whole frames found there, and drain empties resampler, queue and encoder in that
 * order. addTo must come before write on both paths, because it records the muxer and stream index
 * that packets are sent with.
 */
#include "video/media/audio_stream.h"

#include "video/media/time_units.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>

namespace orvalis::media {
namespace {

// FFmpeg's own AAC encoder, not whichever other one a build may prefer.
const AVCodec *audioEncoder(AVCodecID codec)
{
    if (codec == AV_CODEC_ID_AAC)
        if (const AVCodec *native = avcodec_find_encoder_by_name("aac"))
            return native;
    return avcodec_find_encoder(codec);
}

AVSampleFormat firstSampleFormat(const AVCodec *codec)
{
    // Takes the first format the encoder lists, or 16-bit interleaved when it lists none.
    return codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
}

// PCM encoders take any number of samples; a frame of this many keeps packets small.
constexpr int pcmFrameSize = 1024;

const MediaError noMemory{Errc::OutOfMemory, "no memory for the audio stream"};
const MediaError queueFailed{Errc::WriteFailed, "the sound could not be converted"};

}  // namespace

// The order matters: the encoder is opened first because its frame size, layout and sample format
// determine the resampler's output and the queue. Any failure returns early, and the owning
// members release what was made so far.
Status AudioStream::setUp(const AudioSettings &settings, bool globalHeader)
{
    if (settings.inputRate <= 0 || settings.inputChannels <= 0 || settings.inputChannels > 8 ||
        settings.sampleRate <= 0 || settings.channels <= 0 || settings.channels > 8)
        return MediaError{Errc::BadFormat, "no usable audio format"};
    const AVCodecID codec = codecIdOf(settings.codec);
    const AVCodec *encoder = audioEncoder(codec);
    if (!encoder)
        return MediaError{Errc::NoCodec, std::string("no encoder for ") + avcodec_get_name(codec)};
    encoder_.reset(avcodec_alloc_context3(encoder));
    if (!encoder_)
        return noMemory;
    encoder_->sample_rate = settings.sampleRate;
    av_channel_layout_default(&encoder_->ch_layout, settings.channels);
    encoder_->sample_fmt = firstSampleFormat(encoder);
    // One tick per output sample, so a frame's pts is simply the number of samples before it.
    encoder_->time_base = timeBase_ = AVRational{1, settings.sampleRate};
    if (codec != AV_CODEC_ID_PCM_S16LE)
        encoder_->bit_rate = settings.bitRate;
    // Has to be set before avcodec_open2; it makes the encoder put its configuration in extradata,
    // for the container's header, instead of in the packets.
    if (globalHeader)
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int error = avcodec_open2(encoder_.get(), encoder, nullptr); error < 0)
        return ffmpegError(Errc::BadFormat, encoder->name, error);
    // Known only after opening. Encoders that accept any frame length report 0 and get
    // pcmFrameSize.
    frameSize_ = encoder_->frame_size > 0 ? encoder_->frame_size : pcmFrameSize;

    AVChannelLayout inputLayout{};
    av_channel_layout_default(&inputLayout, settings.inputChannels);
    SwrContext *resampler = nullptr;
    const int made = swr_alloc_set_opts2(&resampler, &encoder_->ch_layout, encoder_->sample_fmt, settings.sampleRate,
                                         &inputLayout, AV_SAMPLE_FMT_S16, settings.inputRate, 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    // Ownership is taken before the result is checked, so a context that fails to initialise is
    // freed too.
    resampler_.reset(resampler);
    if (made < 0 || swr_init(resampler) < 0)
        return MediaError{Errc::BadFormat, "no resampler for the sound"};

    // Four frames is only a starting size: av_audio_fifo_write enlarges the queue when more is
    // written.
    fifo_.reset(av_audio_fifo_alloc(encoder_->sample_fmt, settings.channels, frameSize_ * 4));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!fifo_ || !frame_ || !packet_)
        return noMemory;
    inputRate_ = settings.inputRate;
    inputChannels_ = settings.inputChannels;
    return std::nullopt;
}

Status AudioStream::addTo(Muxer &muxer)
{
    AVStream *stream = muxer.addStream();
    if (!stream)
        return noMemory;
    // The encoder is already open at this point, so the parameters taken from it include any
    // configuration it produced.
    const int set = copied_ ? avcodec_parameters_copy(stream->codecpar, copied_.get())
                            : avcodec_parameters_from_context(stream->codecpar, encoder_.get());
    if (set < 0)
        return noMemory;
    if (copied_) {
        // The container's own tag for the codec, not the source container's.
        stream->codecpar->codec_tag = 0;
        if (copied_->codec_id == AV_CODEC_ID_AAC && stream->codecpar->frame_size <= 0)
            stream->codecpar->frame_size = 1024;
    }
    stream->time_base = timeBase_;
    streamIndex_ = stream->index;
    muxer_ = &muxer;
    return std::nullopt;
}

Status AudioStream::queue(const uint8_t *pcm, int frames)
{
    // An upper bound that counts the samples the resampler already holds; 0 means there is nothing
    // to convert or flush.
    const int room = swr_get_out_samples(resampler_.get(), frames);
    if (room < 0)
        return queueFailed;
    if (room == 0)
        return std::nullopt;
    // A planar sample format needs one pointer per channel, so FFmpeg allocates the pointer array
    // together with the samples.
    uint8_t **converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, encoder_->ch_layout.nb_channels, room,
                                           encoder_->sample_fmt, 0) < 0)
        return noMemory;
    const uint8_t *in[1] = {pcm};
    // Null input with a count of 0 tells the resampler to give out its delayed samples, as drain
    // needs.
    const int got = swr_convert(resampler_.get(), converted, room, pcm ? in : nullptr, pcm ? frames : 0);
    Status status;
    if (got < 0 || (got > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void **>(converted), got) < got))
        status = queueFailed;
    // Two frees, in this order: the sample block hangs on the first pointer, and the array holding
    // that pointer goes after it.
    av_freep(&converted[0]);
    av_freep(&converted);
    return status;
}

// Leaves fewer than frameSize_ samples in the queue for the next write, unless final is set, when
// the remainder goes out as a last frame.
Status AudioStream::encodeQueued(bool final)
{
    const bool smallLastFrame = encoder_->codec->capabilities &
                                (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    while (av_audio_fifo_size(fifo_.get()) >= frameSize_ || (final && av_audio_fifo_size(fifo_.get()) > 0)) {
        const int available = std::min(av_audio_fifo_size(fifo_.get()), frameSize_);
        av_frame_unref(frame_.get());
        frame_->format = encoder_->sample_fmt;
        frame_->sample_rate = encoder_->sample_rate;
        // With a frame size of 1024 and 300 samples left, an encoder that accepts a short last
        // frame gets 300; another gets 1024, of which the last 724 are silence.
        frame_->nb_samples = available < frameSize_ && !smallLastFrame ? frameSize_ : available;
        // The buffer is sized from the format, layout and sample count, so all three must be set
        // before it is requested.
        if (av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout) < 0 ||
            av_frame_get_buffer(frame_.get(), 0) < 0)
            return noMemory;
        if (frame_->nb_samples > available)  // an encoder that needs whole frames ends on silence
            av_samples_set_silence(frame_->extended_data, available, frame_->nb_samples - available,
                                   encoder_->ch_layout.nb_channels, encoder_->sample_fmt);
        if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void **>(frame_->extended_data), available) < available)
            return queueFailed;
        // Times advance by the samples sent, not by the callers' stamps, so encoded frames follow
        // each other without gaps.
        frame_->pts = nextPts_;
        nextPts_ += frame_->nb_samples;
        if (Status failed = encodeAndWrite(encoder_.get(), frame_.get(), packet_.get(), *muxer_, streamIndex_))
            return failed;
    }
    return std::nullopt;
}

// When encoding, only time up to the first kept sample matters; later times, and every duration,
// are ignored. Trailing bytes that do not fill a whole sample for every channel are dropped.
Status AudioStream::write(const uint8_t *bytes, size_t length, int64_t time, int64_t duration)
{
    if (copied_)
        return writeCopy(bytes, length, time, duration);
    const size_t blockAlign = 2u * static_cast<size_t>(inputChannels_);
    int frames = static_cast<int>(std::min<size_t>(length / blockAlign, INT32_MAX));
    const uint8_t *pcm = bytes;
    if (!started_) {
        // The output's time line starts at 0: samples before it are cut, and the first one kept
        // sets the time of all that follow.
        if (time < 0) {
            // -INT64_MIN does not exist, and a count that overflows comes back negative: both
            // lie before 0 by more than the whole chunk.
            int64_t skip = time == INT64_MIN ? frames : av_rescale(-time, inputRate_, hundredNanoseconds.den);
            // For a chunk at -50000 (5 ms early) and 48000 Hz, skip is 240: of 480 frames the last
            // 240 are kept and start at 0. A chunk of 100 frames is cut whole, started_ stays
            // false, and the next chunk is judged by its own time.
            if (skip < 0 || skip > frames)
                skip = frames;
            pcm += skip * blockAlign;
            frames -= static_cast<int>(skip);
            time = 0;
        }
        if (frames > 0) {
            started_ = true;
            nextPts_ = fromHundredNs(time, encoder_->time_base);
        }
    }
    if (frames > 0)
        if (Status failed = queue(pcm, frames))
            return failed;
    return encodeQueued(false);
}

Status AudioStream::drain()
{
    if (copied_)
        return std::nullopt;
    // Only the encoding path gets here, and it is about to send packets through this pointer.
    if (!muxer_)
        return MediaError{Errc::Failed, "the stream was never added"};
    // If no sample was ever kept, the resampler and queue hold nothing, and only the encoder is
    // flushed. Otherwise the resampler's tail must enter the queue before the final partial frame
    // is cut.
    if (started_) {
        if (Status failed = queue(nullptr, 0))
            return failed;
        if (Status failed = encodeQueued(true))
            return failed;
    }
    // A null frame puts the encoder into draining, so the packets it was still delaying are
    // written.
    return encodeAndWrite(encoder_.get(), nullptr, packet_.get(), *muxer_, streamIndex_);
}

AVCodecID codecIdOf(AudioCodec codec)
{
    return codec == AudioCodec::Aac ? AV_CODEC_ID_AAC : codec == AudioCodec::Wma ? AV_CODEC_ID_WMAV2 : AV_CODEC_ID_PCM_S16LE;
}

Result<std::unique_ptr<AudioStream>> AudioStream::encoding(const AudioSettings &settings, bool globalHeader)
{
    std::unique_ptr<AudioStream> made(new AudioStream());
    if (Status failed = made->setUp(settings, globalHeader))
        return *failed;
    return made;
}

// Sets up only the parameters, packet and clock; encoder, resampler and queue stay null, which is
// why write and drain test copied_ before touching them. The parameters are duplicated, so source
// may go away afterwards.
Result<std::unique_ptr<AudioStream>> AudioStream::copying(const AVCodecParameters *source)
{
    if (!source || source->sample_rate <= 0 || source->ch_layout.nb_channels <= 0 || source->ch_layout.nb_channels > 64)
        return MediaError{Errc::BadFormat, "no usable audio to copy"};
    std::unique_ptr<AudioStream> made(new AudioStream());
    made->copied_.reset(avcodec_parameters_alloc());
    made->packet_.reset(av_packet_alloc());
    if (!made->copied_ || !made->packet_ || avcodec_parameters_copy(made->copied_.get(), source) < 0)
        return noMemory;
    made->timeBase_ = AVRational{1, source->sample_rate};
    return made;
}

Status AudioStream::writeCopy(const uint8_t *bytes, size_t length, int64_t time, int64_t duration)
{
    if (length == 0)
        return MediaError{Errc::BadFormat, "an empty packet"};
    // The padding FFmpeg adds must fit in an int along with the data, so longer chunks are refused
    // before the cast.
    if (length > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE || av_new_packet(packet_.get(), static_cast<int>(length)) < 0)
        return noMemory;
    std::memcpy(packet_->data, bytes, length);
    // Both stamps are the same because the caller supplies a single time. At 48000 Hz a time of
    // 10000000 (one second) becomes tick 48000.
    packet_->pts = packet_->dts = fromHundredNs(time, timeBase_);
    packet_->duration = fromHundredNs(duration, timeBase_);
    packet_->flags |= AV_PKT_FLAG_KEY;
    return muxer_->write(packet_.get(), timeBase_, streamIndex_);
}

}  // namespace orvalis::media
