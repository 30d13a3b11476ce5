#pragma once
// Writes an RGBA picture (rows top to bottom) as an 8-bit RGB PNG: the stitched output's alpha
// is only the sum of the blend weights, not transparency a viewer should show.

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::app {

// Returns "" on success, else what failed.
std::string writePng(const std::string &path, int width, int height, const std::vector<uint8_t> &rgba);

}  // namespace orvalis::app
