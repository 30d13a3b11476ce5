#pragma once
// A camera's frames fetched into its textures for the GL render, or into memory only for the CPU
// stitch, which then needs no GL context at all. The texture names stay 0 in memory.

#include <cstdint>

namespace orvalis::app {

// Seeks the camera to t and loads the frame after the one the seek lands on, as getFrameAt does;
// false when none came. With textures, *luma and *chroma get its texture names.
bool fetchFrameAt(int slot, double t, bool textures, uint32_t *luma, uint32_t *chroma);
// Loads the next frame, or with skip only steps past it; false at the end of the stream.
bool fetchNextFrame(int slot, bool textures, bool skip, uint32_t *luma, uint32_t *chroma);

}  // namespace orvalis::app
