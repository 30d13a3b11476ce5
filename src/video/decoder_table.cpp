#include "video/decoder_table.h"

#include "OrvalisEngine.h"
#include "render/preview.h"

#include <memory>
#include <vector>

namespace orvalis {
namespace {

// The process-wide table: absent at load and after deleteDecoders.
bool tableExists = false;
std::vector<std::unique_ptr<DecoderSlot>> table;
int32_t slotCount = 0;

void destroySlot(std::unique_ptr<DecoderSlot> &slot)
{
    if (!slot)
        return;
    if (slot->decoder) {
        slot->decoder->teardown();
        slot->decoder.Reset();  // prints "deallocated decoder" when it was the last reference
    }
    slot.reset();
}

void destroyTable()
{
    for (auto &slot : table)
        destroySlot(slot);
    table.clear();
    tableExists = false;
    slotCount = 0;
}

}  // namespace

DecoderSlot *tableSlot(int32_t index)
{
    if (!tableExists || index < 0 || index >= slotCount)
        return nullptr;
    return table[static_cast<size_t>(index)].get();
}

ZRVDecoder *tableDecoder(int32_t index)
{
    DecoderSlot *slot = tableSlot(index);
    return slot ? slot->decoder.Get() : nullptr;
}

}  // namespace orvalis

using namespace orvalis;

ORVALIS_API void initDecoders(int32_t len)
{
    setUpPreview();
    // A table left from before would leak its decoders and textures: free it first.
    destroyTable();
    slotCount = len > 0 ? len : 0;
    table.resize(static_cast<size_t>(slotCount));
    tableExists = true;
}

ORVALIS_API void initDecoder(const char16_t *path, int32_t index)
{
    if (!tableExists || index < 0 || index >= slotCount)
        return;
    auto slot = std::make_unique<DecoderSlot>();
    slot->decoder = media::ComPtr<ZRVDecoder>::Attach(new ZRVDecoder(path, &slot->openFailed));
    if (slot->openFailed == 0)
        slot->decoder->seek(0.0f);  // loads the first frame; the current time stays -1
    // Opening a slot twice replaces its decoder instead of leaking it.
    destroySlot(table[static_cast<size_t>(index)]);
    table[static_cast<size_t>(index)] = std::move(slot);
}

ORVALIS_API int32_t canDecode(void)
{
    DecoderSlot *slot = tableSlot(0);
    return slot && slot->openFailed == 0 ? 1 : 0;
}

ORVALIS_API void deleteDecoders(void)
{
    if (slotCount == 0) {
        table.clear();
        tableExists = false;
        return;
    }
    destroyTable();
}
