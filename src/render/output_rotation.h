#pragma once
// The output's rotation: a turn of the finished panorama, set per frame. Both renders stitch the
// rig as loaded and then resample the picture once through the turn, so changing it costs no
// table or map rebuild; without a turn (the default) neither render does anything more.

#include "geometry/rotation.h"

#include <cstdint>
#include <vector>

namespace orvalis {

// The rotation that takes an output direction to the direction of the unturned panorama it
// shows; false when no turn is set (the picture stays exactly as stitched).
bool outputTurn(Rotation *sampleFromOutput);
void setOutputTurn(const Rotation &sampleFromOutput);

// One view of a layout in GL window coordinates (y = 0 is the output's first row).
struct ViewRect {
    int x, y, width, height;
};
// The viewports of the layout, as the render draws them.
std::vector<ViewRect> viewRectsOf(int32_t layout, int width, int height);

// Where the output pixel centre (wx, wy), window coordinates inside view, samples the unturned
// picture: window coordinates of that point in the same view. False when the pixel lies outside
// the latitudes the vertical scale shows (nothing was drawn there).
bool turnedSource(const Rotation &turn, const ViewRect &view, float verticalScale, double wx, double wy, double *sx,
                  double *sy);

}  // namespace orvalis
