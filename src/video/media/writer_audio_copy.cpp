/*
 * Passes compressed audio through to the muxer. make reads the stream's description from the media
 * type, addTo copies it into a new muxer stream, and write wraps each sample's bytes in a packet.
 * addTo must come before write, which needs the stream index it stores.
 */
#include "video/media/writer_audio_copy.h"

#include "video/media/writer_types.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <cstring>

namespace orvalis::media {

HRESULT AudioCopyStream::make(MediaType *type, AVCodecID codec, std::unique_ptr<WriterStream> *stream)
{
    std::unique_ptr<AudioCopyStream> made(new AudioCopyStream());
    made->codec_ = codec;
    made->sampleRate_ = static_cast<int>(uint32Or(type, Key::AudioSampleRate, 0));
    made->channels_ = static_cast<int>(uint32Or(type, Key::AudioChannels, 0));
    // Bytes to bits, widened to 64 bits before multiplying: 24000 bytes per second become 192000.
    made->bitRate_ = int64_t{8} * uint32Or(type, Key::AudioBytesPerSecond, 0);
    made->configuration_ = blobOf(type, Key::CodecConfig);
    // A missing key reads as 0, and a rate too large for int turns negative; both end here.
    if (made->sampleRate_ <= 0 || made->channels_ <= 0 || made->channels_ > 64)
        return MF_E_INVALIDMEDIATYPE;
    made->timeBase_ = AVRational{1, made->sampleRate_};
    made->packet_.reset(av_packet_alloc());
    if (!made->packet_)
        return E_OUTOFMEMORY;
    *stream = std::move(made);
    return S_OK;
}

HRESULT AudioCopyStream::addTo(Muxer &muxer)
{
    AVStream *stream = muxer.addStream();
    if (!stream)
        return E_OUTOFMEMORY;
    AVCodecParameters *parameters = stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = codec_;
    parameters->sample_rate = sampleRate_;
    av_channel_layout_default(&parameters->ch_layout, channels_);
    parameters->bit_rate = bitRate_;
    if (codec_ == AV_CODEC_ID_AAC)
        parameters->frame_size = 1024;
    if (!configuration_.empty()) {
        // FFmpeg frees extradata with its own allocator and expects zeroed padding after it, which
        // extradata_size leaves out.
        parameters->extradata =
            static_cast<uint8_t *>(av_mallocz(configuration_.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!parameters->extradata)
            return E_OUTOFMEMORY;
        std::memcpy(parameters->extradata, configuration_.data(), configuration_.size());
        parameters->extradata_size = static_cast<int>(configuration_.size());
    }
    stream->time_base = timeBase_;
    streamIndex_ = stream->index;
    return S_OK;
}

HRESULT AudioCopyStream::write(Sample *sample, Muxer &muxer)
{
    int64_t time = 0;
    {
        // The sample is held open only while its time and bytes are copied.
        LockedSample locked;
        if (HRESULT status = locked.open(sample); FAILED(status))
            return status;
        time = locked.time();
        const uint32_t length = locked.length();
        if (length == 0)
            return E_INVALIDARG;
        // The length is tested first, so that neither the cast to int nor the padding added to it
        // can overflow.
        if (length > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE || av_new_packet(packet_.get(), static_cast<int>(length)) < 0)
            return E_OUTOFMEMORY;
        std::memcpy(packet_->data, locked.bytes(), length);
    }
    int64_t duration = 0;
    // A sample without a duration is still written, with 0.
    if (FAILED(sample->GetSampleDuration(&duration)))
        duration = 0;
    // Audio packets are not reordered, so both stamps are equal. At 48000 Hz a time of 1000000
    // becomes 4800.
    packet_->pts = packet_->dts = fromHundredNs(time, timeBase_);
    packet_->duration = fromHundredNs(duration, timeBase_);
    packet_->flags |= AV_PKT_FLAG_KEY;
    return muxer.write(packet_.get(), timeBase_, streamIndex_);
}

// write keeps nothing back, so there is nothing to flush.
HRESULT AudioCopyStream::drain(Muxer & /*muxer*/) { return S_OK; }

}  // namespace orvalis::media
