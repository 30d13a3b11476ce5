#pragma once
// The full-screen quad that the engine and the preview both draw with, one buffer each.

#include <GL/glew.h>

namespace orvalis {

// Binds buffer to GL_ARRAY_BUFFER and uploads the four corners into it: (x, y, z) with z = -1,
// drawn as a triangle fan.
void fillQuadBuffer(GLuint buffer);
// Binds buffer to GL_ARRAY_BUFFER and points attribute 0 ("vin") at its corners.
void pointAttributeAtQuad(GLuint buffer);

}  // namespace orvalis
