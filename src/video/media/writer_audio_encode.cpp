/*
 * Encodes 16-bit PCM into packets for the muxer. Each sample passes through queueSample, which
 * trims it, and queue, which resamples it into a FIFO; encodeQueued then takes encoder-sized
 * frames out of the FIFO. The FIFO is needed because sample sizes and encoder frame sizes differ.
 * Calls run addTo, write for each sample, then drain once, which empties the resampler, the FIFO
 * and the encoder in that order.
 */
#include "video/media/writer_audio_encode.h"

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
    // Any listed format will do, as the resampler converts to it.
    return codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
}

// PCM encoders take any number of samples; a frame of this many keeps packets small.
constexpr int pcmFrameSize = 1024;

}  // namespace

HRESULT AudioEncodeStream::make(AVCodecID codec, AudioFormat output, int64_t bitRate, AudioFormat input,
                                bool globalHeader, std::unique_ptr<WriterStream> *stream)
{
    std::unique_ptr<AudioEncodeStream> made(new AudioEncodeStream());
    // The caller's pointer is set only after the whole setup succeeded.
    if (HRESULT status = made->setUp(codec, output, bitRate, input, globalHeader); FAILED(status))
        return status;
    *stream = std::move(made);
    return S_OK;
}

HRESULT AudioEncodeStream::setUp(AVCodecID codec, AudioFormat output, int64_t bitRate, AudioFormat input,
                                 bool globalHeader)
{
    if (input.sampleRate <= 0 || input.channels <= 0 || input.channels > 8 || output.sampleRate <= 0 ||
        output.channels <= 0 || output.channels > 8)
        return MF_E_INVALIDMEDIATYPE;
    const AVCodec *encoder = audioEncoder(codec);
    if (!encoder)
        return MF_E_TOPO_CODEC_NOT_FOUND;
    encoder_.reset(avcodec_alloc_context3(encoder));
    if (!encoder_)
        return E_OUTOFMEMORY;
    encoder_->sample_rate = output.sampleRate;
    av_channel_layout_default(&encoder_->ch_layout, output.channels);
    encoder_->sample_fmt = firstSampleFormat(encoder);
    // One tick per output sample, so time stamps are plain sample counts.
    encoder_->time_base = AVRational{1, output.sampleRate};
    if (codec != AV_CODEC_ID_PCM_S16LE)
        encoder_->bit_rate = bitRate;
    // Puts the codec configuration in extradata instead of the packets; it has to be set before
    // the encoder is opened.
    if (globalHeader)
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder_.get(), encoder, nullptr) < 0)
        return MF_E_INVALIDMEDIATYPE;
    // Known only once the encoder is open; encoders that take any number of samples report 0.
    frameSize_ = encoder_->frame_size > 0 ? encoder_->frame_size : pcmFrameSize;

    AVChannelLayout inputLayout{};
    av_channel_layout_default(&inputLayout, input.channels);
    SwrContext *resampler = nullptr;
    int made = swr_alloc_set_opts2(&resampler, &encoder_->ch_layout, encoder_->sample_fmt, output.sampleRate,
                                   &inputLayout, AV_SAMPLE_FMT_S16, input.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    // Owned before the check, so a context that fails to initialise is freed too.
    resampler_.reset(resampler);
    if (made < 0 || swr_init(resampler) < 0)
        return MF_E_INVALIDMEDIATYPE;

    // Four frames is only the starting size; the FIFO grows when more is written.
    fifo_.reset(av_audio_fifo_alloc(encoder_->sample_fmt, output.channels, frameSize_ * 4));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!fifo_ || !frame_ || !packet_)
        return E_OUTOFMEMORY;
    input_ = input;
    return S_OK;
}

HRESULT AudioEncodeStream::addTo(Muxer &muxer)
{
    AVStream *stream = muxer.addStream();
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder_.get()) < 0)
        return E_OUTOFMEMORY;
    stream->time_base = encoder_->time_base;
    streamIndex_ = stream->index;
    return S_OK;
}

HRESULT AudioEncodeStream::queue(const uint8_t *pcm, int frames)
{
    // An upper bound that includes what the resampler still holds from earlier calls, so it can be
    // above 0 even for 0 new frames.
    int room = swr_get_out_samples(resampler_.get(), frames);
    if (room < 0)
        return MF_E_WRITE_FAILED;
    if (room == 0)
        return S_OK;
    uint8_t **converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, encoder_->ch_layout.nb_channels, room,
                                           encoder_->sample_fmt, 0) < 0)
        return E_OUTOFMEMORY;
    const uint8_t *in[1] = {pcm};
    // A null input makes the resampler give out its remaining samples.
    int got = swr_convert(resampler_.get(), converted, room, pcm ? in : nullptr, pcm ? frames : 0);
    HRESULT status = S_OK;
    if (got < 0 || (got > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void **>(converted), got) < got))
        status = MF_E_WRITE_FAILED;
    // The samples and the array of plane pointers are separate allocations. Failures above only
    // set status, so that both are freed on every path.
    av_freep(&converted[0]);
    av_freep(&converted);
    return status;
}

HRESULT AudioEncodeStream::encodeQueued(Muxer &muxer, bool final)
{
    const bool smallLastFrame = encoder_->codec->capabilities &
                                (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    // With a frame size of 1024 and 2500 samples queued, two frames are encoded and 452 samples
    // wait for the next write. With final they form a third frame, padded to 1024 if the encoder
    // cannot take a short one.
    while (av_audio_fifo_size(fifo_.get()) >= frameSize_ || (final && av_audio_fifo_size(fifo_.get()) > 0)) {
        const int available = std::min(av_audio_fifo_size(fifo_.get()), frameSize_);
        // The encoder may still hold the previous frame's buffer, so each round drops this
        // reference and gets a new buffer.
        av_frame_unref(frame_.get());
        frame_->format = encoder_->sample_fmt;
        frame_->sample_rate = encoder_->sample_rate;
        frame_->nb_samples = available < frameSize_ && !smallLastFrame ? frameSize_ : available;
        if (av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout) < 0 ||
            av_frame_get_buffer(frame_.get(), 0) < 0)
            return E_OUTOFMEMORY;
        if (frame_->nb_samples > available)  // an encoder that needs whole frames ends on silence
            av_samples_set_silence(frame_->extended_data, available, frame_->nb_samples - available,
                                   encoder_->ch_layout.nb_channels, encoder_->sample_fmt);
        if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void **>(frame_->extended_data), available) < available)
            return MF_E_WRITE_FAILED;
        frame_->pts = nextPts_;
        // Padding counts too, so stamps follow what was handed to the encoder.
        nextPts_ += frame_->nb_samples;
        if (HRESULT status = encodeAndWrite(encoder_.get(), frame_.get(), packet_.get(), muxer, streamIndex_);
            FAILED(status))
            return status;
    }
    return S_OK;
}

HRESULT AudioEncodeStream::write(Sample *sample, Muxer &muxer)
{
    HRESULT status = S_OK;
    {
        LockedSample locked;
        if (status = locked.open(sample); FAILED(status))
            return status;
        // Queueing copies the audio, so the sample can be released before the slower encoding
        // starts.
        status = queueSample(locked);
    }
    if (FAILED(status))
        return status;
    return encodeQueued(muxer, false);
}

HRESULT AudioEncodeStream::queueSample(const LockedSample &locked)
{
    int64_t time = locked.time();
    const uint32_t blockAlign = 2u * static_cast<uint32_t>(input_.channels);
    // Whole sample frames only: in stereo a frame is 4 bytes, so 4410 bytes give 1102 frames and
    // the last 2 bytes are left out.
    int frames = static_cast<int>(locked.length() / blockAlign);
    const uint8_t *pcm = locked.bytes();
    if (!started_) {
        // The output's time line starts at 0: samples before it are cut, and the first one kept
        // sets the time of all that follow.
        if (time < 0) {
            // -INT64_MIN does not exist, and a count that overflows comes back negative: both
            // lie before 0 by more than the whole sample.
            int64_t skip = time == INT64_MIN ? frames : av_rescale(-time, input_.sampleRate, hundredNanoseconds.den);
            // At 48000 Hz a time of -500000 (50 ms) skips 2400 frames: a sample of 4800 keeps its
            // second half, now at time 0, while one of 480 is dropped whole.
            if (skip < 0 || skip > frames)
                skip = frames;
            pcm += skip * blockAlign;
            frames -= static_cast<int>(skip);
            time = 0;
        }
        // A sample cut away entirely leaves started_ unset, so the next one is trimmed and timed
        // in its turn. Once it is set, later samples' times are ignored and the stamps only count
        // samples.
        if (frames > 0) {
            started_ = true;
            nextPts_ = fromHundredNs(time, encoder_->time_base);
        }
    }
    return frames > 0 ? queue(pcm, frames) : S_OK;
}

HRESULT AudioEncodeStream::drain(Muxer &muxer)
{
    // If no audio was kept, the resampler and the FIFO are empty, and only the encoder is flushed.
    if (started_) {
        if (HRESULT status = queue(nullptr, 0); FAILED(status))
            return status;
        if (HRESULT status = encodeQueued(muxer, true); FAILED(status))
            return status;
    }
    // A null frame tells the encoder that the input has ended; it takes no more frames afterwards.
    return encodeAndWrite(encoder_.get(), nullptr, packet_.get(), muxer, streamIndex_);
}

}  // namespace orvalis::media
