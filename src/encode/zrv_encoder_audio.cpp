// The encoder's audio: the first audio stream of a source video, copied (AAC into H.264 with
// pass-through) or decoded to PCM and encoded again, and written shifted earlier by the offset so
// that it keeps pace with the video frames.

#include "encode/zrv_encoder.h"

#include "encode/encoder_output_type.h"
#include "misc/engine_log.h"
#include "video/media/attributes.h"
#include "video/media/audio_reader.h"
#include "video/media/time_units.h"
#include "video/media/utf.h"
#include "video/media/writer_types.h"
#include "video/result_codes.h"

namespace orvalis {

using namespace media;

namespace {

HRESULT makePcmType(uint32_t sampleRate, uint32_t channels, ComPtr<MediaType> *type)
{
    HRESULT status = MFCreateMediaType(type->ReleaseAndGetAddressOf());
    MediaType *t = type->Get();
    if (SUCCEEDED(status))
        status = t->SetFormat(Key::MajorType, Format::Audio);
    if (SUCCEEDED(status))
        status = t->SetFormat(Key::Subtype, Format::Pcm);
    if (SUCCEEDED(status))
        status = t->SetUINT32(Key::AudioBitsPerSample, 16);
    if (SUCCEEDED(status))
        status = t->SetUINT32(Key::AudioSampleRate, sampleRate);
    if (SUCCEEDED(status))
        status = t->SetUINT32(Key::AudioChannels, channels);
    if (SUCCEEDED(status))
        status = t->SetUINT32(Key::AudioPreferWaveFormat, 1);
    if (SUCCEEDED(status))
        status = t->SetUINT32(Key::AudioBlockAlignment, 2 * channels);
    if (SUCCEEDED(status))
        status = t->SetUINT32(Key::AudioBytesPerSecond, 2 * channels * sampleRate);
    return status;
}

HRESULT setAll(MediaType *type, std::initializer_list<std::pair<Key, uint32_t>> values)
{
    for (const auto &[key, value] : values)
        if (HRESULT status = type->SetUINT32(key, value); FAILED(status))
            return status;
    return S_OK;
}

// The audio the file holds, by video codec: AAC beside H.264 and HEVC, Windows Media Audio 8 beside WMV1,
// the PCM itself beside NV12.
HRESULT makeAudioOutputType(Format codec, MediaType *pcmType, uint32_t channels, ComPtr<MediaType> *type)
{
    HRESULT status = MFCreateMediaType(type->ReleaseAndGetAddressOf());
    MediaType *t = type->Get();
    if (FAILED(status))
        return status;
    if (codec == Format::Nv12)
        return pcmType->CopyAllItems(t);
    status = t->SetFormat(Key::MajorType, Format::Audio);
    if (SUCCEEDED(status) && (codec == Format::H264 || codec == Format::Hevc)) {
        status = t->SetFormat(Key::Subtype, Format::Aac);
        if (SUCCEEDED(status))
            status = setAll(t, {{Key::AudioSampleRate, 48000},
                                {Key::AudioBytesPerSecond, 16000},
                                {Key::AudioChannels, 2},
                                {Key::AudioBitsPerSample, 16},
                                {Key::AudioBlockAlignment, 1},
                                {Key::AudioPreferWaveFormat, 1},
                                {Key::Compressed, 1},
                                {Key::FixedSizeSamples, 1}});
    } else if (SUCCEEDED(status)) {
        status = t->SetFormat(Key::Subtype, Format::WmAudioV8);
        if (SUCCEEDED(status))
            status = setAll(t, {{Key::AudioSampleRate, 44100},
                                {Key::AudioBytesPerSecond, 6003},
                                {Key::AudioChannels, channels},
                                {Key::AudioBitsPerSample, 16},
                                {Key::AudioPreferWaveFormat, 1},
                                {Key::AllSamplesIndependent, 1},
                                {Key::FixedSizeSamples, 1},
                                {Key::AudioBlockAlignment, 2230}});
    }
    return status;
}

// The source stream as the writer copies it.
HRESULT makeSourceType(const AVCodecParameters *parameters, ComPtr<MediaType> *type)
{
    HRESULT status = MFCreateMediaType(type->ReleaseAndGetAddressOf());
    MediaType *t = type->Get();
    if (FAILED(status))
        return status;
    t->SetFormat(Key::MajorType, Format::Audio);
    t->SetFormat(Key::Subtype, parameters->codec_id == AV_CODEC_ID_AAC ? Format::Aac : Format::OtherAudio);
    if (parameters->ch_layout.nb_channels > 0)
        t->SetUINT32(Key::AudioChannels, static_cast<uint32_t>(parameters->ch_layout.nb_channels));
    if (parameters->sample_rate > 0)
        t->SetUINT32(Key::AudioSampleRate, static_cast<uint32_t>(parameters->sample_rate));
    if (parameters->bit_rate > 0 && parameters->bit_rate / 8 <= UINT32_MAX)
        t->SetUINT32(Key::AudioBytesPerSecond, static_cast<uint32_t>(parameters->bit_rate / 8));
    if (parameters->extradata && parameters->extradata_size > 0)
        t->SetBlob(Key::CodecConfig, parameters->extradata, static_cast<uint32_t>(parameters->extradata_size));
    return S_OK;
}

}  // namespace

bool ZRVEncoder::addAudioStream(Format codec)
{
    Result<MediaFile> file = MediaFile::open(audioSourcePath_);
    if (!file) {
        logMessage(ENG_LOG_ERROR, "Error opening video for audio: %s %x", utf16ToUtf8Lossy(audioSourcePath_).c_str(),
                   static_cast<unsigned>(resultCode(file.error())));
        hasAudio_ = 0;  // the file is written without audio
        return true;
    }
    Result<std::unique_ptr<AudioReader>> reader = AudioReader::open(std::move(*file));
    if (!reader) {
        hasAudio_ = 0;  // a source without audio gives a file without audio
        return true;
    }
    audioReader_ = std::move(*reader);

    ComPtr<Attributes> parameters;
    HRESULT status = makeRealTimeParameters(&parameters);
    const bool besideAac = codec == Format::H264 || codec == Format::Hevc;
    const bool copy = besideAac && audioReader_->format().codec == AV_CODEC_ID_AAC && audioPassThrough_;
    audioPassThrough_ = copy ? 1 : 0;
    if (SUCCEEDED(status) && copy) {
        ComPtr<MediaType> sourceType;
        status = makeSourceType(audioReader_->parameters(), &sourceType);
        if (SUCCEEDED(status))
            status = sinkWriter_->addStream(sourceType.Get(), &audioStreamIndex_);
        if (SUCCEEDED(status))
            status = sinkWriter_->setInputType(audioStreamIndex_, sourceType.Get(), parameters.Get());
    } else if (SUCCEEDED(status)) {
        status = addConvertedAudio(codec, static_cast<uint32_t>(audioReader_->format().channels), parameters.Get());
    }
    if (FAILED(status))
        return false;

    audioReader_->seek(secondsToHundredNs(audioOffsetSeconds_));
    return true;
}

HRESULT ZRVEncoder::addConvertedAudio(Format codec, uint32_t channels, Attributes *parameters)
{
    ComPtr<MediaType> pcmType, outputType;
    // PCM at 48 kHz with the source's channels; where the reader cannot resample, its own rate.
    // Either way the writer is told the rate and channels the samples really have.
    if (audioReader_->decodeToPcm(static_cast<int>(channels), 48000) && audioReader_->decodeToPcm(0, 0))
        return MF_E_INVALIDMEDIATYPE;
    const uint32_t deliveredRate = static_cast<uint32_t>(audioReader_->pcmRate());
    const uint32_t deliveredChannels = static_cast<uint32_t>(audioReader_->pcmChannels());
    if (channels == 0)
        channels = deliveredChannels;

    // The type the file holds is built from the 48 kHz PCM type; the writer converts to it.
    HRESULT status = makePcmType(48000, channels, &pcmType);
    if (SUCCEEDED(status))
        status = makeAudioOutputType(codec, pcmType.Get(), channels, &outputType);
    if (SUCCEEDED(status) && (deliveredRate != 48000 || deliveredChannels != channels))
        status = makePcmType(deliveredRate, deliveredChannels, &pcmType);
    if (SUCCEEDED(status))
        status = sinkWriter_->addStream(outputType.Get(), &audioStreamIndex_);
    if (SUCCEEDED(status))
        status = sinkWriter_->setInputType(audioStreamIndex_, pcmType.Get(), parameters);
    return status;
}

HRESULT ZRVEncoder::writeAudioUpTo(int64_t videoTime)
{
    HRESULT status = S_OK;
    while (lastAudioTime_ < videoTime - lastAudioDuration_) {
        Result<std::optional<AudioChunk>> chunk = audioReader_->read();
        if (!chunk || !chunk->has_value())
            break;
        ComPtr<Sample> sample;
        ComPtr<MediaBuffer> buffer;
        const uint32_t length = static_cast<uint32_t>((*chunk)->bytes.size());
        status = MFCreateSample(sample.ReleaseAndGetAddressOf());
        if (SUCCEEDED(status))
            status = MFCreateMemoryBuffer(length, buffer.ReleaseAndGetAddressOf());
        if (FAILED(status))
            break;
        uint8_t *data = nullptr;
        buffer->Lock(&data, nullptr, nullptr);
        std::copy((*chunk)->bytes.begin(), (*chunk)->bytes.end(), data);
        buffer->SetCurrentLength(length);
        sample->setBuffer(buffer);
        const int64_t duration = (*chunk)->duration;
        if (duration > 0)
            sample->SetSampleDuration(duration);
        const int64_t shifted = (*chunk)->time - audioOffset_;
        sample->SetSampleTime(shifted);
        status = sinkWriter_->writeSample(audioStreamIndex_, sample.Get());
        lastAudioTime_ = shifted;
        lastAudioDuration_ = duration;
        if (FAILED(status) || shifted >= videoTime - duration)
            break;
    }
    return status;
}

}  // namespace orvalis
