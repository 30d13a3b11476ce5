#pragma once
// The blend bands' rule, one for both renders: across each half of a band a camera's weight is
// ramp 0 of the band programs (a plain crossfade, 0.5 on the seam, 0 or 1 at the far end of the
// half), so the CPU stitch's map and the GL render's band strips draw one picture.

#include "geometry/camera.h"

namespace orvalis {

// Weight of own-frame longitude theta in the band half from seam over signed width: the ramp
// 0.5 + sign * (theta - seam) / (2 width), clamped, over [seam, seam + width); 0 outside it.
// sign is +1 for the inner half (the camera fades in), -1 for the outer half.
double bandWeight(double theta, double seam, double width, double sign);

// Everything projectView draws of view k at own-frame longitude theta, added as the blend adds
// it: the four band halves and the solo strip.
double viewWeight(const Camera &c, int k, double theta);

}  // namespace orvalis
