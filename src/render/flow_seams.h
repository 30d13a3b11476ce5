#pragma once
// Flow-aligned seams for the CPU stitch. In the band around each seam of the mono view, both
// cameras' pictures are resampled into the output's grid, the dense displacement from the one to
// the other is measured (OpenCV's DIS flow), and the output is made again from the two, each
// moved by its share of the displacement as the weight passes from one to the other: a thing the
// two cameras see in different places is drawn once, moving from where the first sees it to where
// the second does. Where the flow is unreliable (no texture, a displacement too large, the
// cameras still disagreeing once it is applied) the plain blend stays. The displacement held for
// each pixel changes only when a new frame's differs from it by a quarter pixel or more, so a
// still scene gives the same picture frame after frame.

#include "geometry/camera.h"
#include "render/worker_pool.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvalis {

struct FlowBand;  // one seam's band (flow_seams.cpp)

// The planes the CPU stitch samples: per camera the luma and the interleaved chroma, in the
// output's coding, with their strides and luma sizes.
struct FlowPlanes {
    const uint8_t *const *luma;
    const uint8_t *const *chroma;
    const int *lumaStride;
    const int *chromaStride;
    const int *width;
    const int *height;
};

class FlowSeams {
public:
    FlowSeams();
    ~FlowSeams();
    FlowSeams(const FlowSeams &) = delete;
    FlowSeams &operator=(const FlowSeams &) = delete;

    // Forgets the bands and the held flow: the next apply measures them again for this rig, output
    // size and layout. Only the mono layout with verticalScale 1 or -1 gets flow seams.
    void reset(const Camera *rig, int count, int width, int height, int32_t layout, float verticalScale);
    // Makes the bands of out (NV12, width x height) again from the planes, where the flow is
    // reliable. out holds the plain stitch of the same planes.
    void apply(const FlowPlanes &planes, uint8_t *out, WorkerPool &pool);
    // Pixels of the last apply in which the flow was used, of all band pixels (0 to 1).
    double lastReliableShare() const { return reliableShare_; }

private:
    std::vector<std::unique_ptr<FlowBand>> bands_;
    int width_ = 0, height_ = 0;
    double reliableShare_ = 0;
};

// Seam modes of eng_setSeams.
bool flowSeamsChosen();

}  // namespace orvalis
