#pragma once
// FFmpeg's own decode of a file's video, converted to NV12 with libswscale: the oracle that the
// decoder's textures are compared with.

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::test {

struct Nv12Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> luma;    // width x height
    std::vector<uint8_t> chroma;  // (width / 2) x (height / 2) UV pairs
};

// The first count frames of the file's first video stream, in presentation order.
std::vector<Nv12Picture> referenceNv12Frames(const std::string &path, int count);

}  // namespace orvalis::test
