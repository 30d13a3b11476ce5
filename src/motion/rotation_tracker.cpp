// Tracking runs on OpenCV: Shi-Tomasi corners away from the poles (where the equirect stretches
// a feature out of shape), pyramidal Lucas-Kanade with a backward check, and the sphere's turn
// fitted to the surviving pairs.

#include "motion/rotation_tracker.h"

#include "geometry/project_values.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>

namespace orvalis {
namespace {

constexpr int kMaxFeatures = 300;
const double kFeatureLatitude = 65 * pi / 180;  // no features nearer the poles than this
constexpr double kBackwardLimit = 0.7;              // pixels a track may miss its start by, tracked back
constexpr double kInlierPixels = 1.5;               // a far feature's residual after the fitted turn
constexpr int kMinInliers = 24;
constexpr double kKeepShare = 0.5;                  // below this share of the key's features a new key starts

}  // namespace

Vec3 directionOfPixel(double x, double y, int width, int height)
{
    const double lon = x / width * 2 * pi - pi;
    const double lat = pi / 2 - y / height * pi;
    double d[3];
    directionOf(lon, lat, d);
    return {d[0], d[1], d[2]};
}

void RotationTracker::reset()
{
    previous_.release();
    keyPoints_.clear();
    trackedPoints_.clear();
    keyStart_ = 0;
    keyAttitude_ = attitude_ = Rotation{};
    frames_ = 0;
}

void RotationTracker::startKey(const cv::Mat &frame)
{
    cv::Mat mask(frame.size(), CV_8U, cv::Scalar(0));
    const int band = static_cast<int>(std::lround((pi / 2 - kFeatureLatitude) / pi * frame.rows));
    mask.rowRange(band, std::max(band, frame.rows - band)).setTo(255);
    keyPoints_.clear();
    cv::goodFeaturesToTrack(frame, keyPoints_, kMaxFeatures, 0.005, std::max(4.0, frame.cols / 96.0), mask, 5);
    trackedPoints_ = keyPoints_;
    keyStart_ = keyPoints_.size();
    keyAttitude_ = attitude_;
}

TrackStep RotationTracker::add(const uint8_t *gray, int width, int height, int stride)
{
    TrackStep step;
    if (!gray || width < 32 || height < 16 || stride < width)
        return step;
    const cv::Mat frame = cv::Mat(height, width, CV_8U, const_cast<uint8_t *>(gray), static_cast<size_t>(stride)).clone();
    ++frames_;
    if (previous_.empty() || previous_.size() != frame.size()) {
        attitude_ = keyAttitude_ = Rotation{};
        previous_ = frame;
        startKey(frame);
        step.found = true;
        step.keyFrame = true;
        step.attitude = attitude_;
        return step;
    }
    std::vector<cv::Point2f> next, back;
    std::vector<uchar> status, backStatus;
    std::vector<float> error;
    const cv::Size window(15, 15);
    if (!trackedPoints_.empty()) {
        cv::calcOpticalFlowPyrLK(previous_, frame, trackedPoints_, next, status, error, window, 3);
        cv::calcOpticalFlowPyrLK(frame, previous_, next, back, backStatus, error, window, 3);
    }
    std::vector<cv::Point2f> keptKey, keptNext;
    std::vector<Vec3> a, b;
    for (size_t i = 0; i < next.size(); ++i) {
        if (!status[i] || !backStatus[i] || cv::norm(back[i] - trackedPoints_[i]) > kBackwardLimit)
            continue;
        if (next[i].x < 0 || next[i].y < 0 || next[i].x >= width || next[i].y >= height)
            continue;
        keptKey.push_back(keyPoints_[i]);
        keptNext.push_back(next[i]);
        a.push_back(directionOfPixel(keyPoints_[i].x + 0.5, keyPoints_[i].y + 0.5, width, height));
        b.push_back(directionOfPixel(next[i].x + 0.5, next[i].y + 0.5, width, height));
    }
    const RotationFit fit = robustRotation(a, b, kInlierPixels * 2 * pi / width, kMinInliers);
    previous_ = frame;
    if (fit.found) {
        // b = R a turns key-frame directions into this frame's: the rig turned by R^T since the key.
        attitude_ = keyAttitude_ * transposed(fit.turn);
        step.found = true;
        step.inliers = static_cast<int>(fit.inliers.size());
        keyPoints_ = std::move(keptKey);
        trackedPoints_ = std::move(keptNext);
    }
    if (!fit.found || step.inliers < std::max<double>(kMinInliers * 2, kKeepShare * static_cast<double>(keyStart_))) {
        startKey(frame);
        step.keyFrame = true;
    }
    step.attitude = attitude_;
    return step;
}

}  // namespace orvalis
