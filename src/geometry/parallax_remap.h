#pragma once
// The remap table of a camera that sits off the rig centre: a texel's direction is that of the
// panorama, seen from the centre; it is taken to the scene point at the stitching distance in that
// direction, and that point into the camera from where the camera sits. Exact for a scene at that
// distance; with the lens at the centre, or the scene far away, it is the plain table.

#include "geometry/lens.h"
#include "geometry/remap_texel.h"

#include <cstdint>
#include <vector>

namespace orvalis {

// Whether the lens sits off the rig centre.
bool offCentre(const Camera &camera);
// Whether the camera's table needs the rig geometry: it sits off the centre and the scene is
// at a finite distance.
bool seesParallax(const Camera &camera);

// The inverse distance at own-frame longitude lambda: each seam's in its band, passing smoothly
// from the previous seam's to the next one's between.
double inverseDistanceAt(const Camera &camera, double lambda);

// Where the scene point at inverse distance k (1 / metres) in direction (unit vector from the rig
// centre: right of longitude 0, up, forward) lies in the camera's image, seen from the lens;
// visible as projectToImage says. rotation is rotationOf(camera).
bool projectFromLens(const Camera &camera, const CameraRotation &rotation, const double direction[3], double k,
                     double *x, double *y);

// The longitude terms of every column: sine and cosine, and the camera's position in its yaw's
// frame scaled by the inverse distance of that column. Empty for a camera without parallax.
struct ParallaxColumns {
    std::vector<double> sinLon, cosLon;
    std::vector<double> forward, right, up;  // position / distance, forward along the yaw
    bool empty() const { return sinLon.empty(); }
};
ParallaxColumns parallaxColumnsOf(const Camera &camera);

// Row i of the camera's table (kRemapSize words; masks not applied).
void fillParallaxRow(const Camera &camera, const RemapFrame &frame, const ParallaxColumns &columns, int row,
                     uint32_t *words);

}  // namespace orvalis
