#pragma once
// GPU time of eng_render's passes, taken with GL timestamp queries when the host asked for it
// (eng_setProfiling): each mark closes the stretch since the one before as the given pass, and
// the frame's end reads them back (after eng_render's glFinish, so nothing waits) into a mean and
// a worst per pass and frame.

#include <cstdint>

namespace orvalis {

enum class RenderPass : int { Clear, Remap, Mipmap, Projection, GapFill, Turn, Frame, Count };
constexpr int kRenderPassCount = static_cast<int>(RenderPass::Count);

const char *renderPassName(RenderPass pass);

// Starts a profiled frame when profiling is on and the GL has timestamp queries.
void beginPassFrame();
// The GPU work issued since the last mark belongs to pass (outside a profiled frame: nothing).
void markPass(RenderPass pass);
// Reads the frame's marks back and adds them to the passes' figures.
void endPassFrame();
// Deletes the queries (eng_clean); the figures are kept until profiling is switched off.
void releasePassQueries();

struct PassFigures {
    double totalMs = 0, worstMs = 0;
    int32_t frames = 0;
};
PassFigures passFigures(RenderPass pass);

}  // namespace orvalis
