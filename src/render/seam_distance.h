#pragma once
// Following the scene's distance at each seam: in the band around the seam between a camera and
// the next, the inverse distance at which the two cameras' pictures agree best is searched, from
// the frames of one moment; a reliable estimate moves the seam's distance part of the way (the
// first one all of it), and the remap tables of the two cameras are rebuilt when it moved.

#include "OrvalisEngine.h"
#include "geometry/camera.h"

#include <cstdint>

namespace orvalis {

// What the search found at one seam.
struct SeamEstimate {
    bool reliable = false;  // texture enough, and one distance clearly better than the others
    double inverseDistance = 0;
    double agreement = 0;   // correlation of the two pictures there, -1 to 1
};

// The search between camera a and camera b (a's next), from their frames.
SeamEstimate searchSeamDistance(const Camera &a, const OrvalisFrame &frameA, const Camera &b,
                                const OrvalisFrame &frameB);

constexpr double kMostInverseDistance = 4.0;  // 1 / metres: nothing nearer than 25 cm is searched
constexpr double kFollowShare = 0.5;          // of a new estimate, after the first
constexpr double kRebuildStep = 0.005;        // 1 / metres a seam moves before the tables follow

}  // namespace orvalis
