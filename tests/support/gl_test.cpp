#include "gl_test.h"

#include "support/headless_gl.h"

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

}  // namespace orvalis::test
