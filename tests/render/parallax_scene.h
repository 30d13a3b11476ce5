#pragma once
// Rigs whose lenses sit off the centre, looking at a scene painted on a sphere around the rig:
// each camera's frame is painted from where its lens sits, the truth is the scene seen from the
// centre, and the seams are judged in the bands around them.

#include "rig_scene.h"

#include <vector>

namespace orvalis::test {

// The scene on a sphere of distance metres around the rig centre, as a lens at position (metres:
// right of longitude 0, up, forward) sees it, as a RigScene of the lens's own directions for
// paintFrame. distance 0: the sphere is far away and the lens sees the scene itself.
RigScene sphereSeenFrom(const RigScene &scene, const double position[3], double distance);

// Dark lines every 10 degrees of longitude and latitude over a gentle texture: a scene in which
// a seam that shows it twice shows every line twice.
void lineScene(double lon, double lat, double *y, double *u, double *v);

// Seam longitudes of view 0 of the loaded rig (absolute, one per camera: its next seam).
std::vector<double> seamLongitudes();

// The columns of picture (a full turn wide) whose longitude lies within halfWidth radians of a
// seam, side by side.
LumaPicture bandColumns(const LumaPicture &picture, const std::vector<double> &seams, double halfWidth);

// Band PSNR of an RGBA stitch against the truth, both low-passed alike (rig_scene.h), over rows
// firstRow..lastRow.
double bandPsnr(const std::vector<uint8_t> &rgba, const LumaPicture &truth, int width, int firstRow, int lastRow,
                const std::vector<double> &seams, double halfWidth);

}  // namespace orvalis::test
