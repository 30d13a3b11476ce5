// The encoder's audio: the first audio stream of a source video, copied (AAC into H.264 or HEVC
// with pass-through) or decoded to PCM and encoded again, and written shifted earlier by the
// offset so that it keeps pace with the video frames.

#include "encode/zrv_encoder.h"

#include "misc/engine_log.h"
#include "video/media/time_units.h"
#include "video/media/utf.h"
#include "video/result_codes.h"

namespace orvalis {

using namespace media;

namespace {

// The sound the file holds, by video codec: AAC beside H.264 and HEVC, Windows Media Audio 8
// beside WMV1, the PCM itself beside NV12.
AudioSettings audioOutputFor(VideoCodec codec, int channels)
{
    AudioSettings settings;
    if (codec == VideoCodec::Nv12) {
        settings.codec = AudioCodec::Pcm;
        settings.sampleRate = 48000;
        settings.channels = channels;
    } else if (codec == VideoCodec::H264 || codec == VideoCodec::Hevc) {
        settings.codec = AudioCodec::Aac;
        settings.sampleRate = 48000;
        settings.channels = 2;
        settings.bitRate = 128'000;
    } else {
        settings.codec = AudioCodec::Wma;
        settings.sampleRate = 44100;
        settings.channels = channels;
        settings.bitRate = 8 * 6003;
    }
    return settings;
}

}  // namespace

bool ZRVEncoder::addAudioStream(VideoCodec codec)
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

    const bool besideAac = codec == VideoCodec::H264 || codec == VideoCodec::Hevc;
    const bool copy = besideAac && audioReader_->format().codec == AV_CODEC_ID_AAC && audioPassThrough_;
    audioPassThrough_ = copy ? 1 : 0;
    const Status status = copy ? writer_->addAudioCopy(audioReader_->parameters())
                               : addConvertedAudio(codec, audioReader_->format().channels);
    if (status)
        return false;
    audioReader_->seek(secondsToHundredNs(audioOffsetSeconds_));
    return true;
}

Status ZRVEncoder::addConvertedAudio(VideoCodec codec, int channels)
{
    // PCM at 48 kHz with the source's channels; where the reader cannot resample, its own rate.
    // Either way the writer is told the rate and channels the samples really have.
    if (audioReader_->decodeToPcm(channels, 48000))
        if (Status refused = audioReader_->decodeToPcm(0, 0))
            return refused;
    if (channels == 0)
        channels = audioReader_->pcmChannels();
    AudioSettings settings = audioOutputFor(codec, channels);
    settings.inputRate = audioReader_->pcmRate();
    settings.inputChannels = audioReader_->pcmChannels();
    return writer_->addAudio(settings);
}

Status ZRVEncoder::writeAudioUpTo(int64_t videoTime)
{
    Status status;
    while (lastAudioTime_ < videoTime - lastAudioDuration_) {
        Result<std::optional<AudioChunk>> chunk = audioReader_->read();
        if (!chunk || !chunk->has_value())
            break;
        const int64_t duration = (*chunk)->duration;
        const int64_t shifted = (*chunk)->time - audioOffset_;
        status = writer_->writeAudio((*chunk)->bytes.data(), (*chunk)->bytes.size(), shifted, duration);
        lastAudioTime_ = shifted;
        lastAudioDuration_ = duration;
        if (status || shifted >= videoTime - duration)
            break;
    }
    return status;
}

}  // namespace orvalis
