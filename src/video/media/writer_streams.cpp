// Which writer stream serves a pair of output and input types.

#include "video/media/writer_audio_copy.h"
#include "video/media/writer_audio_encode.h"
#include "video/media/writer_encoder_catalogue.h"
#include "video/media/writer_stream.h"
#include "video/media/writer_types.h"
#include "video/media/writer_video_stream.h"

#include <algorithm>

namespace orvalis::media {
namespace {

// In bits per second; used only for AAC when the target names no byte rate.
constexpr int64_t defaultAacBitRate = 128'000;

// Either key set to a non-zero value is enough. Null parameters count as not asked, since uint32Or
// then gives 0.
bool realTimeAsked(Attributes *parameters)
{
    return uint32Or(parameters, Key::RealTime, 0) != 0 ||
           uint32Or(parameters, Key::LowLatency, 0) != 0;
}

// The target describes the output; the input adds only its frame size and subtype. *stream is set
// only once the encoder has been set up, so a refused pair leaves it as it was.
HRESULT makeVideoStream(MediaType *target, MediaType *input, Attributes *parameters, const Muxer &muxer,
                        std::unique_ptr<WriterStream> *stream)
{
    uint32_t width = 0, height = 0, inputWidth = 0, inputHeight = 0, rateNumerator = 0, rateDenominator = 0;
    // Both types must give a frame size, but the frame rate is read from the target alone.
    if (FAILED(MFGetAttributeSize(target, Key::FrameSize, &width, &height)) ||
        FAILED(MFGetAttributeSize(input, Key::FrameSize, &inputWidth, &inputHeight)) ||
        FAILED(MFGetAttributeRatio(target, Key::FrameRate, &rateNumerator, &rateDenominator)))
        return MF_E_INVALIDMEDIATYPE;
    // The writer converts pixel formats but does not scale.
    if (width != inputWidth || height != inputHeight || width > INT32_MAX / 4 || height > INT32_MAX / 4 ||
        rateNumerator > INT32_MAX || rateDenominator > INT32_MAX)
        return MF_E_INVALIDMEDIATYPE;

    const Format subtype = guidOr(target, Key::Subtype, Format::None);
    const AVCodecID codecId = videoCodecOf(subtype);
    // Raw video takes FFmpeg's own encoder directly; the other codecs go through chosenEncoder,
    // the same lookup checkTargetType makes.
    const AVCodec *codec = codecId == AV_CODEC_ID_RAWVIDEO ? avcodec_find_encoder(codecId) : chosenEncoder(codecId);
    if (!codec)
        return MF_E_TOPO_CODEC_NOT_FOUND;

    VideoEncoderSettings settings;
    // The limits above make these casts lossless, and INT32_MAX / 4 also keeps the width * 4 row
    // step of RGB32 input within an int.
    settings.width = static_cast<int>(width);
    settings.height = static_cast<int>(height);
    settings.frameRate = AVRational{static_cast<int>(rateNumerator), static_cast<int>(rateDenominator)};
    settings.bitRate = uint32Or(target, Key::AverageBitRate, 0);
    if (codecId == AV_CODEC_ID_H264 || codecId == AV_CODEC_ID_HEVC)
        settings.profile = static_cast<int>(uint32Or(target, Key::Profile, FF_PROFILE_UNKNOWN));
    settings.realTime = realTimeAsked(parameters);
    // The colour the type names, else BT.601 as the engine's fixed texts have it.
    settings.colourSpace = static_cast<AVColorSpace>(uint32Or(target, Key::YuvMatrix, AVCOL_SPC_SMPTE170M));
    // The colour values are cast without mapping, so the attributes must hold FFmpeg's own enum
    // numbers. The matrix also decides how RGB input is converted, not just how the stream is
    // tagged.
    settings.primaries = static_cast<AVColorPrimaries>(uint32Or(target, Key::Primaries, AVCOL_PRI_SMPTE170M));
    settings.transfer =
        static_cast<AVColorTransferCharacteristic>(uint32Or(target, Key::Transfer, AVCOL_TRC_SMPTE170M));
    if (parameters) {
        uint32_t quality = 0;
        // A quality above 63 is ignored, not clamped: 70 leaves crf at its default.
        if (SUCCEEDED(parameters->GetUINT32(Key::Quality, &quality)) && quality <= 63)
            settings.crf = static_cast<int>(quality);
        // The preset's bytes are taken as they are, including a trailing zero if the blob has one;
        // an absent blob gives an empty preset.
        const std::vector<uint8_t> preset = blobOf(parameters, Key::Preset);
        settings.preset.assign(preset.begin(), preset.end());
        // Capped while still unsigned: 250 stays 250, while 4000000000 becomes 100000 instead of a
        // negative int.
        settings.gop = static_cast<int>(std::min<uint32_t>(uint32Or(parameters, Key::GopSize, 0), 100000));
        // An absent key keeps the default; a present one acts as a switch, so 0 gives 0 and 3
        // gives 1.
        uint32_t bFrames = 0;
        if (SUCCEEDED(parameters->GetUINT32(Key::BFrames, &bFrames)))
            settings.bFrames = bFrames != 0 ? 1 : 0;
    }
    // The encoder is opened inside make, before addTo, so the container's wish must be known here.
    settings.globalHeader = muxer.wantsGlobalHeader();
    return VideoEncodeStream::make(codec, settings, guidOr(input, Key::Subtype, Format::None), stream);
}

// Rate and channels fall back separately: a type with 2 channels and no rate, given a 48000 Hz
// fallback, becomes 48000 Hz with 2 channels.
AudioFormat audioFormatOf(MediaType *type, AudioFormat fallback)
{
    return AudioFormat{static_cast<int>(uint32Or(type, Key::AudioSampleRate, fallback.sampleRate)),
                       static_cast<int>(uint32Or(type, Key::AudioChannels, fallback.channels))};
}

// The input subtype picks the path: PCM is encoded, even to a PCM target, and anything else is
// copied.
HRESULT makeAudioStream(MediaType *target, MediaType *input, const Muxer &muxer,
                        std::unique_ptr<WriterStream> *stream)
{
    const Format subtype = guidOr(target, Key::Subtype, Format::None);
    const Format inputSubtype = guidOr(input, Key::Subtype, Format::None);
    const AVCodecID codec = audioCodecOf(subtype);
    const AudioFormat inputFormat = audioFormatOf(input, AudioFormat{});

    if (inputSubtype == Format::Pcm) {
        if (uint32Or(input, Key::AudioBitsPerSample, 16) != 16)
            return MF_E_INVALIDMEDIATYPE;
        const AudioFormat outputFormat = audioFormatOf(target, inputFormat);
        // Widened before multiplying, as 600000000 bytes per second is already 4800000000 bits and
        // would wrap in 32 bits. A usual 24000 gives 192000.
        int64_t bitRate = int64_t{8} * uint32Or(target, Key::AudioBytesPerSecond, 0);
        if (codec == AV_CODEC_ID_AAC && bitRate == 0)
            bitRate = defaultAacBitRate;
        return AudioEncodeStream::make(codec, outputFormat, bitRate, inputFormat, muxer.wantsGlobalHeader(), stream);
    }
    // Compressed input is copied, so it must be exactly what the stream is to hold.
    const AudioFormat outputFormat = audioFormatOf(target, AudioFormat{});
    // Fields missing from both types compare equal, since both sides then get the same default or
    // an empty blob.
    if (inputSubtype != subtype || outputFormat.sampleRate != inputFormat.sampleRate ||
        outputFormat.channels != inputFormat.channels ||
        blobOf(target, Key::CodecConfig) != blobOf(input, Key::CodecConfig))
        return MF_E_INVALIDMEDIATYPE;
    return AudioCopyStream::make(input, codec, stream);
}

}  // namespace

HRESULT checkTargetType(MediaType *target, const Muxer &muxer)
{
    if (!target)
        return E_POINTER;
    const Format major = guidOr(target, Key::MajorType, Format::None);
    const Format subtype = guidOr(target, Key::Subtype, Format::None);
    AVCodecID codec = AV_CODEC_ID_NONE;
    if (major == Format::Video)
        codec = videoCodecOf(subtype);
    else if (major == Format::Audio)
        codec = audioCodecOf(subtype);
    if (codec == AV_CODEC_ID_NONE || !muxer.canHold(codec))
        return MF_E_INVALIDMEDIATYPE;
    // Audio is not checked for an encoder: until the input type is set, the stream may turn out to
    // be a plain copy.
    if (major == Format::Video && codec != AV_CODEC_ID_RAWVIDEO && !chosenEncoder(codec))
        return MF_E_TOPO_CODEC_NOT_FOUND;
    return S_OK;
}

// Does not ask whether the container can hold the codec; that is checkTargetType's part, so the
// target should pass it first.
HRESULT makeWriterStream(MediaType *target, MediaType *input, Attributes *encodingParameters,
                         const Muxer &muxer, std::unique_ptr<WriterStream> *stream)
{
    if (!target || !input || !stream)
        return E_POINTER;
    const Format major = guidOr(target, Key::MajorType, Format::None);
    // Two types that both lack a major type get past this test and are refused by the last return.
    if (guidOr(input, Key::MajorType, Format::None) != major)
        return MF_E_INVALIDMEDIATYPE;
    if (major == Format::Video)
        return makeVideoStream(target, input, encodingParameters, muxer, stream);
    // The encoding parameters go no further here; they affect video only.
    if (major == Format::Audio)
        return makeAudioStream(target, input, muxer, stream);
    return MF_E_INVALIDMEDIATYPE;
}

}  // namespace orvalis::media
