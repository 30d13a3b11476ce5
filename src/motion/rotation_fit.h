#pragma once
// The rig's turn between two frames from matched directions on the sphere: b ~ R a for far
// features, which a turn moves and a translation of the rig hardly does. A RANSAC over pairs
// (two pairs fix a turn) finds the turn most pairs agree on, so a near moving subject, whose
// features move their own way, lands among the outliers; Kabsch's fit over the inliers refines it.

#include "geometry/rotation.h"

#include <cstdint>
#include <vector>

namespace orvalis {

struct Vec3 {
    double x, y, z;
};

// The least-squares turn taking a[i] to b[i] (Kabsch / Wahba), over the pairs of use (all when
// empty). Identity for fewer than two pairs.
Rotation kabschFit(const std::vector<Vec3> &a, const std::vector<Vec3> &b, const std::vector<int> &use = {});

struct RotationFit {
    bool found = false;
    Rotation turn;
    std::vector<int> inliers;  // indices of the pairs within the threshold of the final turn
};

// RANSAC with a fixed seed (the same pairs always give the same turn), then Kabsch over the
// inliers, twice. threshold: largest angle (radians) between R a and b for an inlier. Not found
// for fewer than minInliers inliers.
RotationFit robustRotation(const std::vector<Vec3> &a, const std::vector<Vec3> &b, double threshold,
                           int minInliers = 8, int iterations = 300, uint32_t seed = 12345);

}  // namespace orvalis
