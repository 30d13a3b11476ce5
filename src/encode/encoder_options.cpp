/*
 * Holds the host's encoder options in the single record chosen. setEncoderOptions checks a new set
 * and replaces the record as a whole; initEncoder later reads it through namedEncoder and
 * applyEncoderOptions, so a change takes effect at the next initEncoder. An encoder can be named
 * only if openingEncoders lists it, and encoderNames reports that same list.
 */
#include "encode/encoder_options.h"

#include "OrvalisEngine.h"
#include "video/media/encoder_catalogue.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace orvalis {

using namespace media;

namespace {

struct EncoderOptions {
    const AVCodec *encoder = nullptr;
    // -1 while no quality is asked for; 0 is a valid quality, so it cannot mark absence.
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

void applyEncoderOptions(VideoSettings &settings)
{
    // With 0 the rate worked out by makeOutputSettings stays; a larger request stops at the same
    // ceiling as averageBitRate.
    if (chosen.bitRate != 0)
        settings.bitRate = std::min<int64_t>(chosen.bitRate, UINT32_MAX);
    // A bit rate asked for wins over a quality.
    if (chosen.crf >= 0 && chosen.bitRate == 0)
        settings.crf = chosen.crf;
    settings.preset = chosen.preset;
    if (chosen.gop > 0)
        settings.gop = std::min(chosen.gop, 100000);
    settings.bFrames = chosen.bFrames;
}

void tagOutputColour(VideoSettings &settings, const YuvColour &colour)
{
    // Any matrix other than BT.709 gets the SMPTE 170M tags.
    const bool hd = colour.matrix == YuvMatrix::Bt709;
    settings.colourSpace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    settings.primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    settings.transfer = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    // Footage passed through as coded keeps its wide-gamut primaries and its transfer.
    if (colour.transfer != YuvTransfer::Sdr) {
        settings.primaries = AVCOL_PRI_BT2020;
        settings.transfer = colour.transfer == YuvTransfer::Pq ? AVCOL_TRC_SMPTE2084 : AVCOL_TRC_ARIB_STD_B67;
    }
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
    // Built aside, so that an unknown encoder name returns 0 with the options in force unchanged.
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
    // Options that are given end up as 0 or 1 here, which leaves -1 to mean that none were given.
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
        // One byte is kept for the terminator. With capacity 8, "libx264,libx265" is cut to
        // "libx264", yet the return value is the full 15, which tells the caller that 16 bytes are
        // needed.
        const size_t kept = std::min(list.size(), static_cast<size_t>(capacity - 1));
        std::memcpy(text, list.data(), kept);
        text[kept] = '\0';
    }
    return static_cast<int32_t>(list.size());
}
