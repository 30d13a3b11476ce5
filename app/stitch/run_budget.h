#pragma once
// What a stitch will need, estimated before it starts, so that a rig that cannot fit is refused
// in words instead of being killed by the kernel half-way with a partial file.

#include "inputs/media_probe.h"

#include <cstdint>
#include <vector>

namespace orvalis::app {

// Most cameras a stitch takes: each costs a reader thread, decoding threads and its own tables.
constexpr int kMaxCameras = 64;

// Bytes a stitch of these cameras needs, about: per camera its remap table (16 MiB, once on the
// CPU while it is built and once as a texture), its decoded frames in flight and its textures.
uint64_t estimatedBytes(const std::vector<MediaInfo> &cameras);
// MemAvailable of /proc/meminfo in bytes, or 0 when it cannot be read.
uint64_t availableBytes();

// The soft address-space limit (ulimit -v) in bytes, or 0 when there is none.
uint64_t addressSpaceLimit();
// Address space a stitch of estimate bytes reserves with this many processors: far more than it
// uses, since the GL driver and every thread reserve ahead.
uint64_t addressSpaceNeeded(uint64_t estimate, int processors);

// Throws CommandError when there are more than kMaxCameras cameras, the estimate exceeds what
// the machine has available, or the address-space limit is below what the stitch reserves.
void checkRunFits(const std::vector<MediaInfo> &cameras);

}  // namespace orvalis::app
