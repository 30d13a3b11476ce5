#pragma once
// Flow-aligned seams for the CPU stitch. In the band around each seam of the mono view, the dense
// displacement between the two cameras' pictures is measured at a quarter of the output's size
// (flow_field.h), and where it is needed and can be trusted the band is made again from both
// cameras, each moved by its part of it (flow_compose.h): a near thing the two see in different
// places is drawn once, where the rig centre would see it. Elsewhere the plain blend stays. The
// first frame measures every band, and after it every other frame measures one band in turn (used
// from the next frame on, so that the band's making need not wait for it), which holds its flow
// until its next turn; a still scene gives the same picture frame after frame.

#include "geometry/camera.h"
#include "render/flow_band.h"
#include "render/worker_pool.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvalis {

class FlowSeams {
public:
    FlowSeams();
    ~FlowSeams();
    FlowSeams(const FlowSeams &) = delete;
    FlowSeams &operator=(const FlowSeams &) = delete;

    // Forgets the bands and the held flow: the next apply measures them again for this rig, output
    // size and layout. Only the mono layout with verticalScale 1 or -1 gets flow seams.
    void reset(const Camera *rig, int count, int width, int height, int32_t layout, float verticalScale);
    // Makes the bands of out (NV12, width x height) again from the planes where the flow is
    // needed and reliable. out holds the plain stitch of the same planes.
    void apply(const FlowPlanes &planes, uint8_t *out, WorkerPool &pool);

private:
    std::vector<std::unique_ptr<FlowBand>> bands_;
    int width_ = 0, height_ = 0;
    int64_t frames_ = 0;
};

// Whether eng_renderCpu makes flow seams for this rig (eng_setSeams): SEAMS_FLOW, or SEAMS_AUTO
// with a lens off the rig centre.
bool flowSeamsChosen(const Camera *rig, int count);

}  // namespace orvalis
