#pragma once
// The gap fill of a rig with crops. A cropped camera adds nothing where it does not see, so its
// blend-band weight there is missing from the sum, and where a camera's longitude range runs out
// (towards a pole) its neighbour's strips may not reach. Every camera therefore also draws all
// that it sees, at full weight, into a fill layer, each under the ones before (the first camera
// that sees a direction gives its colour); the layer then goes under the stitched output, which
// takes from it only the weight it still lacks (1 - its alpha). Where the blend is complete the
// output is unchanged. Rigs without crops skip all of this.

#include "geometry/camera.h"

#include <GL/glew.h>

#include <cstdint>

namespace orvalis {

// Starts a frame: the fill is active when some camera has a crop; then the layer is (re)made at
// the output size and cleared. Leaves output attached.
void beginGapFill(const Camera *rig, int32_t count, GLuint output);
bool gapFillActive();
// Draws the camera's whole grid from the intermediate into the layer, each view of the layout
// in its viewport. Leaves output attached and the additive blend set.
void fillFromCamera(const Camera &camera, GLuint output, int32_t layout, float verticalScale);
// Lays the layer under the output, over the whole output.
void finishGapFill(GLuint output);

}  // namespace orvalis
