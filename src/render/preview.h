#pragma once
// The preview objects behind draw and stitch.

#include <cstdint>

namespace orvalis {

// Loads the GL entry points (GLEW) in the current context and builds the preview program and
// quad; a repeated call reuses the objects it made before.
void setUpPreview();

// The GL names the preview holds (0 where not made yet), so callers can tell reuse from rebuild.
struct PreviewObjectNames {
    uint32_t vertexShader;
    uint32_t program;
    uint32_t quadBuffer;
    uint32_t stitchFramebuffer;
};
PreviewObjectNames previewObjectNames();

// The size of the texture that stitch composes into.
constexpr int kStitchWidth = 3840;
constexpr int kStitchHeight = 2160;

}  // namespace orvalis
