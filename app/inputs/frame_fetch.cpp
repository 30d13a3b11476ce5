/*
 * Picks between the engine's texture calls and its memory calls, and turns their two ways of
 * reporting success (a nonzero texture name, or a result of 1) into one bool.
 */
#include "inputs/frame_fetch.h"

#include "OrvalisEngine.h"

namespace orvalis::app {

// Without textures, luma and chroma are not written, so the caller's values stand.
bool fetchFrameAt(int slot, double t, bool textures, uint32_t *luma, uint32_t *chroma)
{
    if (!textures)
        return getFrameDataAt(slot, static_cast<float>(t), nullptr) == 1;
    *luma = getFrameAt(slot, static_cast<float>(t), chroma);
    return *luma != 0;
}

bool fetchNextFrame(int slot, bool textures, bool skip, uint32_t *luma, uint32_t *chroma)
{
    if (!textures) {
        OrvalisFrame frame{};
        return (skip ? skipNextFrame(slot) : getNextFrameData(slot, &frame)) == 1;
    }
    *luma = getNextFrame(slot, chroma, skip);
    return *luma != 0;
}

}  // namespace orvalis::app
