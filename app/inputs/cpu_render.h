#pragma once
// The host's side of the CPU stitch: when to choose it, how many threads it may have, and the
// picture it makes, turned into RGBA for previews and checks.

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::app {

enum class RenderPath { Auto, Gpu, Cpu };

// "gpu", "cpu" or "auto"; throws UsageError for anything else.
RenderPath renderPathFromName(const std::string &name);
// Cpu, or Auto on a software GL renderer (eng_preferCpu), means the CPU stitch.
bool chooseCpu(RenderPath path);
// Processors this process may run on (its affinity, as taskset sets it), at least 1.
int usableProcessors();
// RGBA rows top to bottom of an NV12 picture of the CPU stitch, limited range, coded BT.709 (bt709)
// or BT.601 as the output is.
std::vector<uint8_t> rgbaFromNv12(const uint8_t *nv12, int width, int height, bool bt709);

}  // namespace orvalis::app
