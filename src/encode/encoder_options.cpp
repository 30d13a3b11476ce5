#include "encode/encoder_options.h"

#include "OrvalisEngine.h"
#include "video/media/media_ids.h"
#include "video/media/writer_encoder_catalogue.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace orvalis {

using namespace media;

namespace {

struct EncoderOptions {
    const AVCodec *encoder = nullptr;
    int32_t crf = -1;
    int64_t bitRate = 0;
    std::string preset;
    int32_t gop = 0;
    int bFrames = -1;  // -1: the real-time settings (no options given)
};

EncoderOptions chosen;

// The H.264 and HEVC encoders that open here, libx264's family first as FFmpeg lists them.
std::vector<const AVCodec *> openingEncoders()
{
    std::vector<const AVCodec *> all = workingEncoders(AV_CODEC_ID_H264);
    const std::vector<const AVCodec *> &hevc = workingEncoders(AV_CODEC_ID_HEVC);
    all.insert(all.end(), hevc.begin(), hevc.end());
    return all;
}

const AVCodec *openingEncoder(const char *name)
{
    for (const AVCodec *encoder : openingEncoders())
        if (std::strcmp(encoder->name, name) == 0)
            return encoder;
    return nullptr;
}

}  // namespace

const AVCodec *namedEncoder() { return chosen.encoder; }

HRESULT applyEncoderRate(MediaType *outputType)
{
    if (chosen.bitRate == 0)
        return S_OK;
    return outputType->SetUINT32(Key::AverageBitRate, static_cast<uint32_t>(std::min<int64_t>(chosen.bitRate, UINT32_MAX)));
}

HRESULT addEncoderParameters(Attributes *parameters)
{
    HRESULT status = S_OK;
    // A bit rate asked for wins over a quality.
    if (chosen.crf >= 0 && chosen.bitRate == 0)
        status = parameters->SetUINT32(Key::Quality, static_cast<uint32_t>(chosen.crf));
    if (SUCCEEDED(status) && !chosen.preset.empty())
        status = parameters->SetBlob(Key::Preset, reinterpret_cast<const uint8_t *>(chosen.preset.data()),
                                     static_cast<uint32_t>(chosen.preset.size()));
    if (SUCCEEDED(status) && chosen.gop > 0)
        status = parameters->SetUINT32(Key::GopSize, static_cast<uint32_t>(chosen.gop));
    if (SUCCEEDED(status) && chosen.bFrames >= 0)
        status = parameters->SetUINT32(Key::BFrames, static_cast<uint32_t>(chosen.bFrames));
    return status;
}

HRESULT tagOutputColour(MediaType *outputType, const YuvColour &colour)
{
    const bool hd = colour.matrix == YuvMatrix::Bt709;
    uint32_t primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    uint32_t transfer = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    // Footage passed through as coded keeps its wide-gamut primaries and its transfer.
    if (colour.transfer != YuvTransfer::Sdr) {
        primaries = AVCOL_PRI_BT2020;
        transfer = colour.transfer == YuvTransfer::Pq ? AVCOL_TRC_SMPTE2084 : AVCOL_TRC_ARIB_STD_B67;
    }
    HRESULT status = outputType->SetUINT32(Key::YuvMatrix, hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M);
    if (SUCCEEDED(status))
        status = outputType->SetUINT32(Key::Primaries, primaries);
    if (SUCCEEDED(status))
        status = outputType->SetUINT32(Key::Transfer, transfer);
    return status;
}

}  // namespace orvalis

using namespace orvalis;

ORVALIS_API int32_t setEncoderOptions(const OrvalisEncoderOptions *options)
{
    if (!options) {
        chosen = EncoderOptions{};
        return 1;
    }
    if (options->crf < -1 || options->crf > 63 || options->bitRate < 0 || options->gop < 0)
        return 0;
    EncoderOptions made;
    if (options->encoder && options->encoder[0] != '\0') {
        made.encoder = openingEncoder(options->encoder);
        if (!made.encoder)
            return 0;
    }
    made.crf = options->crf;
    made.bitRate = options->bitRate;
    if (options->preset)
        made.preset = options->preset;
    made.gop = options->gop;
    made.bFrames = options->bFrames != 0 ? 1 : 0;
    chosen = std::move(made);
    return 1;
}

ORVALIS_API int32_t encoderNames(char *text, int32_t capacity)
{
    std::string list;
    for (const AVCodec *encoder : openingEncoders())
        list += (list.empty() ? "" : ",") + std::string(encoder->name);
    if (text && capacity > 0) {
        const size_t kept = std::min(list.size(), static_cast<size_t>(capacity - 1));
        std::memcpy(text, list.data(), kept);
        text[kept] = '\0';
    }
    return static_cast<int32_t>(list.size());
}
