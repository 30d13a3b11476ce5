// The per-camera exports of the decoder table: properties, frame fetches and seeks.

#include "video/decoder_table.h"

#include "OrvalisEngine.h"

#include <cmath>

using namespace orvalis;

namespace {

// A slot whose decoder opened; a failed one has no frames to give.
DecoderSlot *openedSlot(int32_t index)
{
    DecoderSlot *slot = tableSlot(index);
    return slot && slot->openFailed == 0 ? slot : nullptr;
}

// A time a seek can land on: finite, and before the end of a video whose length is known.
// A file without a length (0) takes any finite time, as its frames still come.
bool seekableTime(const ZRVDecoder &decoder, float t)
{
    return std::isfinite(t) && (decoder.duration() <= 0.0f || t < decoder.duration());
}

uint32_t deliver(DecoderSlot *slot, uint32_t *chroma)
{
    if (chroma)
        *chroma = slot->decoder->chromaTexture();
    return slot->decoder->lumaTexture();
}

}  // namespace

ORVALIS_API int32_t getVideoWidth(int32_t index)
{
    ZRVDecoder *decoder = tableDecoder(index);
    return decoder ? static_cast<int32_t>(decoder->width()) : -1;
}

ORVALIS_API int32_t getVideoHeight(int32_t index)
{
    ZRVDecoder *decoder = tableDecoder(index);
    return decoder ? static_cast<int32_t>(decoder->height()) : -1;
}

ORVALIS_API float getVideoDuration(int32_t index)
{
    ZRVDecoder *decoder = tableDecoder(index);
    return decoder ? decoder->duration() : -1.0f;
}

ORVALIS_API int32_t getVideoColour(int32_t index, int32_t *matrix, int32_t *fullRange, int32_t *transfer,
                                   int32_t *bitDepth)
{
    ZRVDecoder *decoder = tableDecoder(index);
    if (!decoder)
        return 0;
    const YuvColour &colour = decoder->colour();
    if (matrix)
        *matrix = static_cast<int32_t>(colour.matrix);
    if (fullRange)
        *fullRange = colour.fullRange ? 1 : 0;
    if (transfer)
        *transfer = static_cast<int32_t>(colour.transfer);
    if (bitDepth)
        *bitDepth = static_cast<int32_t>(decoder->bitDepth());
    return 1;
}

ORVALIS_API float getVideoFrameRate(int32_t index)
{
    ZRVDecoder *decoder = tableDecoder(index);
    return decoder ? decoder->frameRate() : -1.0f;
}

ORVALIS_API float getSingleFrameDuration(void)
{
    ZRVDecoder *decoder = tableDecoder(0);
    return decoder ? decoder->frameDuration() : -1.0f;
}

ORVALIS_API float getFrameDuration(int32_t index)
{
    ZRVDecoder *decoder = tableDecoder(index);
    return decoder ? decoder->frameDuration() : -1.0f;
}

ORVALIS_API int32_t isEndOfStream(int32_t index)
{
    ZRVDecoder *decoder = tableDecoder(index);
    if (!decoder)
        return -1;
    return decoder->endOfStream() ? 1 : 0;
}

ORVALIS_API float getCurrTime(int32_t index)
{
    DecoderSlot *slot = tableSlot(index);
    return slot ? slot->currentTime : -1.0f;
}

ORVALIS_API int32_t hasAudioFile(int32_t index)
{
    ZRVDecoder *decoder = tableDecoder(index);
    return decoder && decoder->hasAudio() ? 1 : 0;
}

ORVALIS_API uint32_t getFrameAt(int32_t index, float t, uint32_t *chroma)
{
    DecoderSlot *slot = openedSlot(index);
    if (!slot || !std::isfinite(t) || t >= slot->decoder->duration())
        return 0;
    slot->decoder->seek(t);
    slot->currentTime = slot->decoder->readFrame(false);
    // When the read after the seek meets the end, the textures still hold the frame the seek
    // loaded: report its time rather than "no frame" for a frame that is returned.
    if (slot->currentTime < 0.0f)
        slot->currentTime = slot->decoder->uploadedTime();
    return deliver(slot, chroma);
}

ORVALIS_API uint32_t getNextFrame(int32_t index, uint32_t *chroma, bool skip)
{
    DecoderSlot *slot = openedSlot(index);
    if (!slot || slot->decoder->endOfStream())
        return 0;
    slot->currentTime = slot->decoder->readFrame(skip);
    return deliver(slot, chroma);
}

ORVALIS_API void seekToTime(int32_t index, float t)
{
    DecoderSlot *slot = openedSlot(index);
    if (!slot || !seekableTime(*slot->decoder, t))
        return;
    slot->decoder->seek(t);
    slot->decoder->readFrame(false);
}

ORVALIS_API int32_t getNextFrameData(int32_t index, OrvalisFrame *frame)
{
    DecoderSlot *slot = openedSlot(index);
    if (!slot || !frame || slot->decoder->endOfStream())
        return 0;
    slot->currentTime = slot->decoder->readFrameData();
    if (slot->currentTime < 0)
        return 0;
    return slot->decoder->frameData(frame) ? 1 : 0;
}

ORVALIS_API int32_t getFrameDataAt(int32_t index, float t, OrvalisFrame *frame)
{
    DecoderSlot *slot = openedSlot(index);
    if (!slot || !std::isfinite(t) || t >= slot->decoder->duration())
        return 0;
    slot->decoder->seek(t, false);
    slot->currentTime = slot->decoder->readFrameData();
    // As getFrameAt: when the read after the seek meets the end, the frame the seek read stays.
    if (slot->currentTime < 0.0f)
        slot->currentTime = slot->decoder->frameTime();
    if (slot->currentTime < 0.0f)
        return 0;
    OrvalisFrame described{};
    return slot->decoder->frameData(frame ? frame : &described) ? 1 : 0;
}

ORVALIS_API int32_t skipNextFrame(int32_t index)
{
    DecoderSlot *slot = openedSlot(index);
    if (!slot || slot->decoder->endOfStream())
        return 0;
    slot->currentTime = slot->decoder->readFrame(true);
    return slot->currentTime >= 0.0f ? 1 : 0;
}

ORVALIS_API int32_t getFrameData(int32_t index, OrvalisFrame *frame)
{
    DecoderSlot *slot = openedSlot(index);
    if (!slot || !frame)
        return 0;
    return slot->decoder->frameData(frame) ? 1 : 0;
}
