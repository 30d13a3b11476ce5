// The encoder's audio: the first audio stream of a source video, copied (AAC into H.264 with
// pass-through) or decoded to PCM and encoded again, and written shifted earlier by the offset so
// that it keeps pace with the video frames.

#include "encode/zrv_encoder.h"

#include "encode/encoder_output_type.h"
#include "misc/engine_log.h"
#include "video/media/attributes.h"
#include "video/media/time_units.h"
#include "video/media/utf.h"
#include "video/media/writer_types.h"

namespace orvalis {

using namespace media;

namespace {

// Reads that come back with neither a sample nor a flag end the catch-up after this many, so a
// source that never delivers cannot hold encode up.
constexpr int emptyReadLimit = 64;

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

HRESULT makeRequest(uint32_t sampleRate, uint32_t channels, ComPtr<MediaType> *type)
{
    HRESULT status = MFCreateMediaType(type->ReleaseAndGetAddressOf());
    if (SUCCEEDED(status))
        status = (*type)->SetFormat(Key::MajorType, Format::Audio);
    if (SUCCEEDED(status))
        status = (*type)->SetFormat(Key::Subtype, Format::Pcm);
    if (SUCCEEDED(status) && sampleRate)
        status = (*type)->SetUINT32(Key::AudioSampleRate, sampleRate);
    if (SUCCEEDED(status) && channels)
        status = (*type)->SetUINT32(Key::AudioChannels, channels);
    return status;
}

}  // namespace

bool ZRVEncoder::addAudioStream(Format codec)
{
    SourceReaderPtr reader;
    HRESULT status = openSourceReader(audioSourcePath_, {}, &reader);
    if (FAILED(status)) {
        logMessage(ENG_LOG_ERROR, "Error opening video for audio: %s %x", utf16ToUtf8Lossy(audioSourcePath_).c_str(),
                   static_cast<unsigned>(status));
        hasAudio_ = 0;  // the file is written without audio
        return true;
    }
    ComPtr<MediaType> sourceType;
    status = reader->selectStream(MF_SOURCE_READER_ALL_STREAMS, false);
    if (SUCCEEDED(status))
        status = reader->selectStream(MF_SOURCE_READER_FIRST_AUDIO_STREAM, true);
    if (SUCCEEDED(status))
        status = reader->currentType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, sourceType.ReleaseAndGetAddressOf());
    if (SUCCEEDED(status))
        status = reader->selectStream(MF_SOURCE_READER_FIRST_AUDIO_STREAM, true);
    if (FAILED(status)) {
        hasAudio_ = 0;  // a source without audio gives a file without audio
        return true;
    }
    audioReader_ = std::move(reader);

    const uint32_t channels = uint32Or(sourceType.Get(), Key::AudioChannels, 0);
    Format sourceSubtype{};
    sourceType->GetFormat(Key::Subtype, &sourceSubtype);
    ComPtr<Attributes> parameters;
    status = makeRealTimeParameters(&parameters);
    const bool besideAac = codec == Format::H264 || codec == Format::Hevc;
    const bool copy = besideAac && sourceSubtype == Format::Aac && audioPassThrough_;
    audioPassThrough_ = copy ? 1 : 0;
    if (SUCCEEDED(status) && copy) {
        status = sinkWriter_->addStream(sourceType.Get(), &audioStreamIndex_);
        if (SUCCEEDED(status))
            status = sinkWriter_->setInputType(audioStreamIndex_, sourceType.Get(), parameters.Get());
    } else if (SUCCEEDED(status)) {
        status = addConvertedAudio(codec, channels, parameters.Get());
    }
    if (FAILED(status))
        return false;

    audioReader_->seek(secondsToHundredNs(audioOffsetSeconds_));
    return true;
}

HRESULT ZRVEncoder::addConvertedAudio(Format codec, uint32_t channels, Attributes *parameters)
{
    ComPtr<MediaType> pcmType, outputType, request, delivered;
    // PCM at 48 kHz with the source's channels; where the reader cannot resample, its own rate.
    // Either way the writer is told the rate and channels the samples really have.
    HRESULT status = makeRequest(48000, channels, &request);
    if (SUCCEEDED(status) &&
        FAILED(audioReader_->setCurrentType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, request.Get()))) {
        status = makeRequest(0, 0, &request);
        if (SUCCEEDED(status))
            status = audioReader_->setCurrentType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, request.Get());
    }
    if (SUCCEEDED(status))
        status = audioReader_->currentType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, delivered.ReleaseAndGetAddressOf());
    if (FAILED(status))
        return status;
    const uint32_t deliveredRate = uint32Or(delivered.Get(), Key::AudioSampleRate, 0);
    const uint32_t deliveredChannels = uint32Or(delivered.Get(), Key::AudioChannels, 0);
    if (channels == 0)
        channels = deliveredChannels;

    // The type the file holds is built from the 48 kHz PCM type; the writer converts to it.
    status = makePcmType(48000, channels, &pcmType);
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
    int emptyReads = 0;
    while (lastAudioTime_ < videoTime - lastAudioDuration_) {
        uint32_t flags = 0;
        ComPtr<Sample> sample;
        status = audioReader_->readSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, &flags, nullptr,
                                          sample.ReleaseAndGetAddressOf());
        if (FAILED(status) || (flags & (MF_SOURCE_READERF_ENDOFSTREAM | MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED)))
            break;
        if (!sample) {
            if (++emptyReads >= emptyReadLimit)
                break;
            continue;
        }
        emptyReads = 0;
        int64_t time = 0, duration = 0;
        sample->GetSampleTime(&time);
        if (FAILED(sample->GetSampleDuration(&duration)))
            duration = 0;
        const int64_t shifted = time - audioOffset_;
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
