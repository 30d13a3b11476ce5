#include "stitch/run_budget.h"

#include "support/command_line.h"
#include "support/text.h"
#include "inputs/cpu_render.h"

#include <algorithm>
#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <string>

namespace orvalis::app {
namespace {

constexpr uint64_t kRemapBytes = 2048ull * 2048 * 4;
// Frames a decoder holds at once: references, frames in its threads, the one handed on.
constexpr uint64_t kFramesInFlight = 24;

std::string gibibytes(uint64_t bytes) { return fixed(static_cast<double>(bytes) / (1ull << 30), 1) + " GiB"; }

}  // namespace

uint64_t estimatedBytes(const std::vector<MediaInfo> &cameras)
{
    uint64_t total = 0;
    for (const MediaInfo &camera : cameras) {
        const uint64_t frame = static_cast<uint64_t>(camera.width) * static_cast<uint64_t>(camera.height) * 3 / 2;
        total += 2 * kRemapBytes + (kFramesInFlight + 1) * frame;
    }
    return total;
}

uint64_t availableBytes()
{
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemAvailable:", 0) != 0)
            continue;
        std::istringstream fields(line.substr(13));
        uint64_t kib = 0;
        fields >> kib;
        return kib * 1024;
    }
    return 0;
}

uint64_t addressSpaceLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<uint64_t>(limit.rlim_cur);
}

uint64_t addressSpaceNeeded(uint64_t estimate, int processors)
{
    // Measured on Mesa's llvmpipe: the driver and the libraries take some 4 GiB of address space
    // before the first frame, and every thread's malloc arena and stack (a few threads per
    // processor: the driver's, the decoders', the engine's) reserve about 256 MiB more per
    // processor, used or not.
    return estimate + (uint64_t(4) << 30) + static_cast<uint64_t>(std::max(processors, 1)) * (uint64_t(256) << 20);
}

void checkRunFits(const std::vector<MediaInfo> &cameras)
{
    const size_t n = cameras.size();
    if (n > static_cast<size_t>(kMaxCameras))
        throw CommandError(std::to_string(n) + " cameras are more than orvalis stitches (at most " +
                           std::to_string(kMaxCameras) + "): each costs its own reader, decoding threads and tables");
    const uint64_t needed = estimatedBytes(cameras);
    const uint64_t available = availableBytes();
    // Leave a tenth for the encoder, the output frames and everything else.
    if (available > 0 && needed > available / 10 * 9)
        throw CommandError(std::to_string(n) + " cameras need about " + gibibytes(needed) +
                           " of memory (a 16 MiB remap table twice and the decoded frames of each); this machine has " +
                           gibibytes(available) + " available");
    const uint64_t limit = addressSpaceLimit();
    const uint64_t reserved = addressSpaceNeeded(needed, usableProcessors());
    if (limit > 0 && reserved > limit)
        throw CommandError("out of memory: the address-space limit (ulimit -v) of " + gibibytes(limit) +
                           " is below the " + gibibytes(reserved) + " this stitch reserves (" + gibibytes(needed) +
                           " for " + std::to_string(n) + (n == 1 ? " camera" : " cameras") +
                           ", and the software OpenGL driver's, the decoders' and the encoder's threads, each of "
                           "which reserves address space); raise it or lift it (ulimit -v unlimited)");
}

}  // namespace orvalis::app
