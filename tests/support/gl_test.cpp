#include "gl_test.h"

#include "media_files.h"
#include "support/headless_gl.h"

#include <vector>

namespace orvalis::test {

bool ensureGlContext(std::string *error)
{
    static HeadlessGl *context = nullptr;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        // Lives until the process ends, like a host's context.
        auto *made = new HeadlessGl;
        if (!made->create()) {
            failure = made->error();
            delete made;
        } else {
            context = made;
            glewExperimental = GL_TRUE;
            // Debian's GLEW is built for GLX: under EGL it reports "no GLX display" after loading the
            // GL entry points, so check the entry points instead of its result.
            glewInit();
            if (!glCreateShader || !glGenFramebuffers || !glGenerateMipmap || !glUniformMatrix4fv) {
                failure = "GLEW did not load the OpenGL 2/3 entry points";
                context = nullptr;
            }
        }
    }
    if (!context && error)
        *error = failure;
    return context != nullptr;
}

std::string glDescription()
{
    const GLubyte *renderer = glGetString(GL_RENDERER);
    const GLubyte *version = glGetString(GL_VERSION);
    return std::string(renderer ? reinterpret_cast<const char *>(renderer) : "?") + " (OpenGL " +
           (version ? reinterpret_cast<const char *>(version) : "?") + ")";
}

int textureFrameNumber(GLuint luma, int width, int height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, luma);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
    return frameNumberFromLuma(pixels.data(), width, height, width);
}

}  // namespace orvalis::test
