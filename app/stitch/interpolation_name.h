#pragma once
// The --interp option's kernel names and the engine's INTERPOLATION_ values.

#include <string>

namespace orvalis::app {

// The kernel stitch and farm use unless told: sharper than Hugin's nona on dual-fisheye footage.
constexpr const char *kDefaultInterpolation = "lanczos3";

// "bilinear", "bicubic" or "lanczos3" as its INTERPOLATION_ value; throws UsageError for anything else.
int interpolationFromName(const std::string &name);

}  // namespace orvalis::app
