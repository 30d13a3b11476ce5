#pragma once
// A framebuffer object holding a test picture drawn with plain GL: the frame number in binary
// across the top eighth (light blocks for 1), a red block at the left of the second eighth and a
// colour gradient below, so that a file read back shows whether it is upright and in order.

#include "render/gl_objects.h"

#include <cstdint>
#include <vector>

namespace orvalis::test {

class PatternFramebuffer {
public:
    PatternFramebuffer(int width, int height);
    // Draws frame's picture and leaves the framebuffer bound for drawing and reading.
    void draw(int frame);
    // What the framebuffer holds, BGRA, top row of the picture first.
    std::vector<uint8_t> readTopDown() const;
    GLuint framebuffer() const { return framebuffer_.get(); }

private:
    int width_, height_;
    GlTexture colour_;
    GlFramebuffer framebuffer_;
};

}  // namespace orvalis::test
