// The encoder exports over the one current encoder of the process.

#include "OrvalisEngine.h"
#include "encode/encoder_discovery.h"
#include "encode/encoder_options.h"
#include "encode/encoder_output_type.h"
#include "render/camera_colours.h"
#include "video/media/encoder_catalogue.h"
#include "encode/zrv_encoder.h"
#include "video/decoder_table.h"
#include "video/media/muxer.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <string>

using namespace orvalis;
using namespace orvalis::media;

namespace {

ZRVEncoder *currentEncoder = nullptr;
int32_t nextInput = ENCODER_INPUT_RGB32;  // what the next initEncoder takes
uint32_t chosenNumerator = 0, chosenDenominator = 0;  // the host's output rate; 0/0: decoder 0's

void destroyCurrentEncoder()
{
    if (!currentEncoder)
        return;
    currentEncoder->teardown();
    currentEncoder->Release();  // prints "deallocated encoder" when it was the last reference
    currentEncoder = nullptr;
}

// A size whose RGB32 frame fits the platform's 32-bit buffer lengths.
bool usableSize(int32_t width, int32_t height)
{
    return width > 0 && height > 0 && static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 <= UINT32_MAX;
}

// A shift between two recordings: a finite number of seconds whose 100-ns count, 2^62 at most
// (about 14,600 years), leaves room to subtract it from any sample time without overflow.
bool usableOffset(float seconds) { return std::isfinite(seconds) && std::fabs(seconds) <= 4.6e11f; }

}  // namespace

ORVALIS_API int32_t initEncoder(const char16_t *path, int32_t width, int32_t height, int32_t fullRate, int32_t type,
                                const char16_t *audioSource, float audioOffset, bool passThrough)
{
    // The file of an encoder replaced here keeps what was written to it.
    if (currentEncoder)
        currentEncoder->finishAbandoned();
    destroyCurrentEncoder();
    clearWriteError();

    VideoCodec codec{};
    if (!codecOfEncoderType(type, &codec) || !path || !usableSize(width, height))
        return 1;
    const bool nv12Input = nextInput == ENCODER_INPUT_NV12;
    if (nv12Input && (width % 2 || height % 2))
        return 1;
    if (audioSource && !usableOffset(audioOffset))
        return 1;
    // The output runs at the host's rate, else at the first camera's; without either there is no rate to use.
    uint32_t numerator = chosenNumerator;
    uint32_t denominator = chosenDenominator;
    if (numerator == 0) {
        ZRVDecoder *decoder = tableDecoder(0);
        if (!decoder)
            return 1;
        numerator = decoder->rateNumerator();
        denominator = decoder->rateDenominator();
    }
    // Half rate halves an even numerator (30/1 -> 15/1); an odd one doubles the denominator
    // instead (25/1 -> 25/2), since rounding it down would make the video play slow.
    if (fullRate == 0) {
        if (numerator % 2 == 0 || denominator > UINT32_MAX / 2)
            numerator /= 2;
        else
            denominator *= 2;
    }
    if (numerator == 0 || denominator == 0)
        return 1;

    if (usesEncoder(type)) {
        // The host's named encoder serves only the codec it encodes.
        const AVCodec *named = namedEncoder();
        if (named && type != encoderWmv1 && named->id != codecIdOf(codec))
            return 1;
        if (named && type != encoderWmv1)
            registerEncoderLocally(named);
        else
            registerFirstEncoder(codec);
    }

    VideoSettings output = makeOutputSettings(codec, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                              numerator, denominator, profileOfEncoderType(type));
    tagOutputColour(output, outputColourFor(width, height));
    applyEncoderOptions(output);

    int32_t failed = 1;
    // Out of memory is a failure to open, not an abort in the host.
    try {
        currentEncoder = new ZRVEncoder(path, output, audioSource, audioOffset, &failed, passThrough, nv12Input);
    } catch (const std::bad_alloc &) {
        currentEncoder = nullptr;
        return 1;
    }
    return failed != 0 ? 1 : 0;
}

ORVALIS_API int32_t encode(void) { return currentEncoder ? currentEncoder->encode() : 0; }

ORVALIS_API uint32_t finalizeEncode(void) { return currentEncoder ? currentEncoder->finalize() : kWaitFailed; }

ORVALIS_API void deleteEncoder(void)
{
    if (currentEncoder)
        currentEncoder->discardUnfinished();
    destroyCurrentEncoder();
}

ORVALIS_API void setEncoderInput(int32_t input)
{
    if (input == ENCODER_INPUT_RGB32 || input == ENCODER_INPUT_NV12)
        nextInput = input;
}

ORVALIS_API void setEncoderFrameRate(int32_t numerator, int32_t denominator)
{
    if (numerator == 0 && denominator == 0)
        chosenNumerator = chosenDenominator = 0;
    else if (numerator > 0 && denominator > 0)
        chosenNumerator = static_cast<uint32_t>(numerator), chosenDenominator = static_cast<uint32_t>(denominator);
}

ORVALIS_API int32_t encodeFrame(const uint8_t *frame)
{
    return currentEncoder ? currentEncoder->encodeFrame(frame) : 0;
}

ORVALIS_API const char *encoderErrorText(void)
{
    // Kept until the next call, for the host to print.
    static std::string text;
    text = lastWriteError();
    return text.c_str();
}

ORVALIS_API int32_t encoderHasAudio(void) { return currentEncoder && currentEncoder->hasAudio() ? 1 : 0; }
