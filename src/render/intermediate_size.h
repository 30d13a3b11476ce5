#pragma once
// The size of the intermediate texture into which every camera is resampled before it is
// projected into the output. Fixed at 2048 x 2048 unless the host asks for one sized to the
// output: then it holds, for every camera, at least the output's pixel density over the camera's
// own longitude span and latitude range, so the projection never magnifies it.

#include "geometry/camera.h"

#include <cstdint>

namespace orvalis {

constexpr int kIntermediateSize = 2048;  // the fixed intermediate, and the remap table's grid
constexpr int64_t kDefaultIntermediateBudget = int64_t{512} << 20;  // bytes, mipmaps included
// The projection resamples the intermediate a second time, bilinearly and off its texel centres:
// at the output's density that second pass alone costs about 2.5 dB of detail against a single
// resampling of the camera (1.0 dB at twice the density, 0.2 dB at three times), so a sized
// intermediate holds three texels per output pixel where the budget allows.
constexpr double kIntermediateOversampling = 3.0;

struct IntermediateSize {
    int width = kIntermediateSize;
    int height = kIntermediateSize;
    // Texels per output pixel that the size holds beyond the output's density (1: none). The
    // projection's level-of-detail bias undoes it, so it samples the sharp level.
    double oversampling = 1;
    bool operator==(const IntermediateSize &other) const
    {
        return width == other.width && height == other.height;
    }
    bool operator!=(const IntermediateSize &other) const { return !(*this == other); }
};

// The viewport of one view of a layout in an output of width x height (the whole output for mono
// and single views, a half for the stereo layouts).
void viewSizeOf(int32_t layout, int width, int height, int *viewWidth, int *viewHeight);

// The smallest intermediate that gives every camera of the rig at least the view's density
// (viewWidth pixels per 360 degrees of longitude, viewHeight x |verticalScale| per 180 degrees of
// latitude), then shrunk, keeping its aspect, until each side is at most maxTextureSize and its
// RGBA8 texels with their mipmaps take at most budgetBytes.
IntermediateSize sizedIntermediate(const Camera *rig, int count, int viewWidth, int viewHeight, float verticalScale,
                                   int maxTextureSize, int64_t budgetBytes);

// The level-of-detail bias with which the projection reads camera's picture in an intermediate
// of that size for a view of viewWidth x viewHeight: minus log2 of the larger of its texels per
// output pixel along the two axes, so that it reads level 0 wherever the intermediate holds the
// camera at least as densely as the output (a camera of a narrower span than the widest has more
// texels per radian across, which would otherwise pick a blurred level for it). 0 for a camera
// without a finite span or latitude range.
double projectionLodBias(const Camera &camera, const IntermediateSize &size, int viewWidth, int viewHeight,
                         float verticalScale);

// Bytes of an RGBA8 texture of that size with its full mipmap chain.
int64_t intermediateBytes(const IntermediateSize &size);

}  // namespace orvalis
