/*
 * Turns one audio stream of a container into reader samples, either packet by packet as stored or
 * as 16-bit interleaved PCM. The constructor describes the stream as a native type;
 * buildCurrentType checks a request against it and notes the wanted rate and channel count, which
 * resetConversion moves into the output settings. From then on convert passes each decoded frame
 * through a resampler, reopened when the input format changes, and drain empties the resampler at
 * the end. Both finish in deliver, which times samples by counting output since an anchor.
 */
#include "video/media/reader_audio.h"

#include "video/media/media_ids.h"
#include "video/media/source_reader.h"

#include <atomic>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace orvalis::media {
namespace testing {
namespace {
// Shared by every audio stream. buildCurrentType looks at it on each PCM request, so changing it
// leaves a type that is already set in force.
std::atomic<bool> resamplingRefused{false};
}  // namespace

void setAudioResamplingRefused(bool refused) { resamplingRefused.store(refused); }
bool audioResamplingRefused() { return resamplingRefused.load(); }
}  // namespace testing

namespace {

constexpr uint32_t maxChannels = 16;
constexpr uint32_t maxSampleRate = 768000;

// A codec outside these three becomes OtherAudio, which buildCurrentType refuses to pass through
// undecoded; such a stream can still be requested as PCM.
Format audioSubtype(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_AAC: return Format::Aac;
    case AV_CODEC_ID_WMAV2: return Format::WmAudioV8;
    case AV_CODEC_ID_PCM_S16LE: return Format::Pcm;
    default: return Format::OtherAudio;
    }
}

class AudioStream final : public ReaderStream {
public:
    AudioStream(Demuxer &demuxer, int index) : ReaderStream(demuxer, index, false)
    {
        MFCreateMediaType(native_.ReleaseAndGetAddressOf());
        const AVCodecParameters *parameters = stream_->codecpar;
        native_->SetFormat(Key::MajorType, Format::Audio);
        native_->SetFormat(Key::Subtype, audioSubtype(parameters->codec_id));
        // Values the container does not give stay unset rather than being stored as zero, so
        // unknown remains distinct from known.
        if (parameters->ch_layout.nb_channels > 0)
            native_->SetUINT32(Key::AudioChannels, static_cast<uint32_t>(parameters->ch_layout.nb_channels));
        if (parameters->sample_rate > 0)
            native_->SetUINT32(Key::AudioSampleRate, static_cast<uint32_t>(parameters->sample_rate));
        // FFmpeg counts bits here: 128000 bits per second are stored as 16000 bytes. A quotient
        // too large for 32 bits is left out, not truncated.
        if (parameters->bit_rate > 0 && parameters->bit_rate / 8 <= UINT32_MAX)
            native_->SetUINT32(Key::AudioBytesPerSecond, static_cast<uint32_t>(parameters->bit_rate / 8));
        if (parameters->block_align > 0)
            native_->SetUINT32(Key::AudioBlockAlignment, static_cast<uint32_t>(parameters->block_align));
        if (parameters->bits_per_coded_sample > 0)
            native_->SetUINT32(Key::AudioBitsPerSample, static_cast<uint32_t>(parameters->bits_per_coded_sample));
        if (parameters->extradata && parameters->extradata_size > 0)
            native_->SetBlob(Key::CodecConfig, parameters->extradata, static_cast<uint32_t>(parameters->extradata_size));
        native_->SetUINT32(Key::Compressed, parameters->codec_id == AV_CODEC_ID_PCM_S16LE ? 0 : 1);
        // Both pointers share one object until setCurrentType replaces current_ with a newly made
        // type, which leaves native_ untouched.
        current_ = native_;
    }
    ~AudioStream() override
    {
        av_channel_layout_uninit(&outLayout_);
        av_channel_layout_uninit(&inLayout_);
    }

protected:
    HRESULT buildCurrentType(MediaType *requested, MediaType *current, bool *decoded) override
    {
        Format major = Format::None, subtype = Format::None, nativeSubtype = Format::None;
        // A request may omit the major type, but a different one is refused; the subtype has to be
        // present.
        if (SUCCEEDED(requested->GetFormat(Key::MajorType, &major)) && major != Format::Audio)
            return MF_E_INVALIDMEDIATYPE;
        if (FAILED(requested->GetFormat(Key::Subtype, &subtype)))
            return MF_E_INVALIDMEDIATYPE;
        native_->GetFormat(Key::Subtype, &nativeSubtype);
        // Anything but PCM means handing out undecoded packets, so it must equal the native
        // subtype. OtherAudio is refused even when it matches, because it stands for many codecs
        // and would not tell the caller which. A PCM request takes the decoding path even if the
        // stream is PCM already.
        if (subtype != Format::Pcm) {
            if (subtype != nativeSubtype || subtype == Format::OtherAudio)
                return MF_E_INVALIDMEDIATYPE;
            *decoded = false;
            return native_->CopyAllItems(current);
        }
        uint32_t nativeChannels = 0, nativeRate = 0, channels = 0, rate = 0, bits = 16;
        native_->GetUINT32(Key::AudioChannels, &nativeChannels);
        native_->GetUINT32(Key::AudioSampleRate, &nativeRate);
        // A channel count or rate missing from the request is taken from the native type, so a
        // bare PCM request keeps the source's own.
        if (FAILED(requested->GetUINT32(Key::AudioChannels, &channels)))
            channels = nativeChannels;
        if (FAILED(requested->GetUINT32(Key::AudioSampleRate, &rate)))
            rate = nativeRate;
        requested->GetUINT32(Key::AudioBitsPerSample, &bits);
        if (bits != 16 || channels == 0 || channels > maxChannels || rate == 0 || rate > maxSampleRate)
            return MF_E_INVALIDMEDIATYPE;
        if (testing::audioResamplingRefused() && (channels != nativeChannels || rate != nativeRate))
            return MF_E_INVALIDMEDIATYPE;
        // Two bytes per channel: stereo gives 4, and at 48000 Hz that is 192000 bytes per second.
        // The limits checked above cap that product at 768000 * 32 = 24576000, well within 32
        // bits.
        const uint32_t blockAlign = channels * 2;
        current->SetFormat(Key::MajorType, Format::Audio);
        current->SetFormat(Key::Subtype, Format::Pcm);
        current->SetUINT32(Key::AudioChannels, channels);
        current->SetUINT32(Key::AudioSampleRate, rate);
        current->SetUINT32(Key::AudioBitsPerSample, 16);
        current->SetUINT32(Key::AudioBlockAlignment, blockAlign);
        current->SetUINT32(Key::AudioBytesPerSecond, rate * blockAlign);
        current->SetUINT32(Key::AllSamplesIndependent, 1);
        // Only noted here; resetConversion, which setCurrentType calls once the new type is in
        // place, moves them into outLayout_ and outRate_.
        pendingChannels_ = static_cast<int>(channels);
        pendingRate_ = static_cast<int>(rate);
        *decoded = true;
        return S_OK;
    }

    void resetConversion() override
    {
        // This also runs on flush, where the pending values rebuild the same output. Dropping the
        // resampler discards samples buffered from the old position, and clearing anchored_ lets
        // the next frame set the time anew.
        resampler_.reset();
        if (pendingChannels_ > 0) {
            av_channel_layout_uninit(&outLayout_);
            av_channel_layout_default(&outLayout_, pendingChannels_);
            outRate_ = pendingRate_;
        }
        anchored_ = false;
        drained_ = false;
    }

    HRESULT convert(AVFrame *frame, Sample **sample) override
    {
        // Success without a sample tells readDecoded to go on to the next frame; deliver uses the
        // same answer when the resampler has nothing to give yet.
        if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0)
            return S_OK;
        // A stream can change rate, layout or sample format midway. Reopening keeps the anchor,
        // which stays valid because producedSamples_ counts at the output rate, and that does not
        // change here.
        if (!resampler_ || frame->format != inFormat_ || frame->sample_rate != inRate_ ||
            av_channel_layout_compare(&frame->ch_layout, &inLayout_) != 0) {
            if (HRESULT status = openResampler(frame); FAILED(status))
                return status;
        }
        // Only the first frame after a reset takes its time from the stream; everything later is
        // counted from there.
        if (!anchored_) {
            int64_t duration = 0;
            frameTiming(frame, &anchorTime_, &duration);
            producedSamples_ = 0;
            anchored_ = true;
        }
        // An upper bound that includes samples still buffered inside the resampler, so the output
        // buffer cannot be too small.
        int capacity = swr_get_out_samples(resampler_.get(), frame->nb_samples);
        if (capacity < 0)
            return MF_E_INVALID_FILE_FORMAT;
        return deliver(const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples, capacity, sample);
    }

    HRESULT drain(Sample **sample) override
    {
        *sample = nullptr;
        // After a tail has been delivered, the next read calls this again; drained_ makes that
        // call return no sample, which is how readDecoded learns that the stream is over.
        if (!resampler_ || drained_)
            return S_OK;
        drained_ = true;
        int capacity = swr_get_out_samples(resampler_.get(), 0);
        if (capacity <= 0)
            return S_OK;
        // Null input makes swr_convert flush the samples it has held back.
        return deliver(nullptr, 0, capacity, sample);
    }

private:
    HRESULT openResampler(const AVFrame *frame)
    {
        resampler_.reset();
        // The resampler needs to know which channel is which; a frame that does not say gets the
        // usual layout for its count.
        AVChannelLayout layout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
            return E_OUTOFMEMORY;
        SwrContext *made = nullptr;
        const int set = swr_alloc_set_opts2(&made, &outLayout_, AV_SAMPLE_FMT_S16, outRate_, &layout,
                                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        // The resampler context keeps its own copy of the layout, so this one is released before
        // the result is examined, on success and failure alike.
        av_channel_layout_uninit(&layout);
        if (set < 0)
            return MF_E_INVALIDMEDIATYPE;
        resampler_.reset(made);
        if (swr_init(resampler_.get()) < 0) {
            // convert and drain take a non-null resampler_ as ready for use, so one that failed to
            // initialise must not stay.
            resampler_.reset();
            return MF_E_INVALIDMEDIATYPE;
        }
        // The layout compared against later frames is the frame's own, unspecified or not.
        av_channel_layout_uninit(&inLayout_);
        av_channel_layout_copy(&inLayout_, &frame->ch_layout);
        inFormat_ = frame->format;
        inRate_ = frame->sample_rate;
        return S_OK;
    }

    HRESULT deliver(const uint8_t **input, int inputCount, int capacity, Sample **sample)
    {
        const int channels = outLayout_.nb_channels;
        // Sized for the upper bound: 1000 samples of stereo take 4000 bytes. The length is cut to
        // what was really produced further down.
        const uint32_t bytes = static_cast<uint32_t>(capacity) * channels * 2;
        ComPtr<Sample> made;
        ComPtr<MediaBuffer> buffer;
        uint8_t *data = nullptr;
        if (HRESULT status = makeSample(bytes, 0, made.ReleaseAndGetAddressOf(), &data, buffer.ReleaseAndGetAddressOf());
            FAILED(status))
            return status;
        int got = swr_convert(resampler_.get(), &data, capacity, input, inputCount);
        buffer->Unlock();
        if (got < 0)
            return MF_E_INVALID_FILE_FORMAT;
        if (got == 0)
            return S_OK;
        buffer->SetCurrentLength(static_cast<uint32_t>(got) * channels * 2);
        // Times follow the samples delivered since the anchor, so consecutive samples abut exactly.
        int64_t start = anchorTime_ + av_rescale(producedSamples_, 10000000, outRate_);
        producedSamples_ += got;
        // Both ends are rounded from the running total, so errors do not add up. At 44100 Hz two
        // blocks of 1024 end at 232200 and 464399 after the anchor, giving durations of 232200 and
        // 232199.
        int64_t end = anchorTime_ + av_rescale(producedSamples_, 10000000, outRate_);
        made->SetSampleTime(start);
        made->SetSampleDuration(end - start);
        made->setKeyFrame(true);
        *sample = made.Detach();
        return S_OK;
    }

    // Zero until a PCM type has been accepted; resetConversion then leaves the output settings
    // alone.
    int pendingChannels_ = 0;
    int pendingRate_ = 0;
    AVChannelLayout outLayout_{};
    int outRate_ = 0;
    SwrPtr resampler_;
    // Layout, format and rate of the input the resampler was last opened for; convert compares
    // each frame with them.
    AVChannelLayout inLayout_{};
    int inFormat_ = -1;
    int inRate_ = 0;
    bool anchored_ = false;
    bool drained_ = false;
    int64_t anchorTime_ = 0;
    // Counted per channel at outRate_, from anchorTime_ on.
    int64_t producedSamples_ = 0;
};

}  // namespace

std::unique_ptr<ReaderStream> makeAudioStream(Demuxer &demuxer, int index)
{
    return std::make_unique<AudioStream>(demuxer, index);
}

}  // namespace orvalis::media
