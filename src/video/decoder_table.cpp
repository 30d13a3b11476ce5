#include "video/decoder_table.h"

#include "OrvalisEngine.h"
#include "render/camera_colours.h"
#include "render/preview.h"
#include "video/media/thread_budget.h"

#include <memory>
#include <new>
#include <vector>

namespace orvalis {
namespace {

// The process-wide table, one entry per slot: empty at load and after deleteDecoders, which
// leaves no index valid, just as a table of no slots does.
std::vector<std::unique_ptr<DecoderSlot>> table;

bool indexInTable(int32_t index) { return index >= 0 && static_cast<size_t>(index) < table.size(); }

void destroySlot(std::unique_ptr<DecoderSlot> &slot)
{
    if (!slot)
        return;
    if (slot->decoder) {
        slot->decoder->teardown();
        slot->decoder.reset();  // prints "deallocated decoder" when it was the last reference
    }
    slot.reset();
}

void destroyTable()
{
    for (auto &slot : table)
        destroySlot(slot);
    table.clear();
}

}  // namespace

DecoderSlot *tableSlot(int32_t index)
{
    return indexInTable(index) ? table[static_cast<size_t>(index)].get() : nullptr;
}

ZRVDecoder *tableDecoder(int32_t index)
{
    DecoderSlot *slot = tableSlot(index);
    return slot ? slot->decoder.get() : nullptr;
}

YuvColour colourOfLumaTexture(uint32_t luma)
{
    for (const auto &slot : table)
        if (slot && slot->decoder && slot->openFailed == 0 && luma != 0 && slot->decoder->lumaTexture() == luma)
            return slot->decoder->colour();
    return YuvColour{};
}

}  // namespace orvalis

using namespace orvalis;

ORVALIS_API void initDecoders(int32_t len)
{
    setUpPreview();
    setTextureColourSource(colourOfLumaTexture);
    // A table left from before would leak its decoders and textures: free it first.
    destroyTable();
    // Far more slots than memory allows are no table, rather than an abort in the host.
    try {
        table.resize(static_cast<size_t>(len > 0 ? len : 0));
    } catch (const std::bad_alloc &) {
        table.clear();
    }
    media::setDecoderShare(static_cast<int>(table.size()));
}

ORVALIS_API void initDecoderTrack(const char16_t *path, int32_t index, int32_t track, int32_t upright)
{
    if (!indexInTable(index))
        return;
    // Out of memory the slot stays empty (its getters answer -1), rather than an abort in the host.
    std::unique_ptr<DecoderSlot> slot(new (std::nothrow) DecoderSlot);
    if (!slot)
        return;
    // A negative track is none the file has: the open fails as for a missing file.
    uint32_t stream = track >= 0 ? static_cast<uint32_t>(track) : UINT32_MAX;
    try {
        slot->decoder =
            DecoderPtr(new ZRVDecoder(path, &slot->openFailed, stream, upright != 0));
    } catch (const std::bad_alloc &) {
        return;
    }
    if (slot->openFailed == 0)
        slot->decoder->seek(0.0f);  // loads the first frame; the current time stays -1
    // The camera of the same index is rendered as this file is coded.
    setCameraColour(index, slot->openFailed == 0 ? slot->decoder->colour() : YuvColour{});
    // Opening a slot twice replaces its decoder instead of leaking it.
    destroySlot(table[static_cast<size_t>(index)]);
    table[static_cast<size_t>(index)] = std::move(slot);
}

ORVALIS_API void initDecoder(const char16_t *path, int32_t index) { initDecoderTrack(path, index, 0, 0); }

ORVALIS_API int32_t canDecode(void)
{
    DecoderSlot *slot = tableSlot(0);
    return slot && slot->openFailed == 0 ? 1 : 0;
}

ORVALIS_API void deleteDecoders(void) { destroyTable(); }
