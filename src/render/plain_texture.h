#pragma once
// An RGBA texture read back or drawn texel for texel over a whole picture: no filtering, no
// mipmaps, edges clamped.

#include <GL/glew.h>

namespace orvalis {

// Binds texture to GL_TEXTURE_2D of the active unit and gives it width x height texels, undefined.
void allocatePlainRgbaTexture(GLuint texture, int width, int height);

}  // namespace orvalis
