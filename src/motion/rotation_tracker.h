#pragma once
// The rig's attitude from its own footage: features tracked from frame to frame on a small
// equirect of the stitch, as directions on the sphere, and the turn from the last key frame fitted
// robustly (rotation_fit.h). Every estimate is against a key frame, not the frame before, so the
// error does not grow with every frame; a new key frame starts only when too few features survive.

#include "geometry/rotation.h"
#include "motion/rotation_fit.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace orvalis {

struct TrackStep {
    bool found = false;  // false: the turn could not be measured and the attitude stays as before
    Rotation attitude;   // the rig's turn since the first frame, as an orientation (camera to world)
    int inliers = 0;
    bool keyFrame = false;
};

class RotationTracker {
public:
    // gray: width x height luma, rows from latitude +90 down, columns from longitude -180.
    TrackStep add(const uint8_t *gray, int width, int height, int stride);
    void reset();
    int frames() const { return frames_; }

private:
    void startKey(const cv::Mat &frame);

    cv::Mat previous_;
    std::vector<cv::Point2f> keyPoints_, trackedPoints_;
    size_t keyStart_ = 0;  // features found on the key frame
    Rotation keyAttitude_, attitude_;
    int frames_ = 0;
};

// The direction of an equirect pixel position (sample centres at half numbers).
Vec3 directionOfPixel(double x, double y, int width, int height);

}  // namespace orvalis
