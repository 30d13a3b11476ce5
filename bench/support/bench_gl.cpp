#include "bench_gl.h"

#include "support/headless_gl.h"

#include <EGL/egl.h>
#include <GL/glew.h>

#include <cstdio>

namespace orvalis::bench {

bool ensureGlContext()
{
    if (eglGetCurrentContext() != EGL_NO_CONTEXT)
        return true;
    static HeadlessGl *context = nullptr;
    if (context)
        return false;  // made once and failed
    context = new HeadlessGl;
    if (!context->create()) {
        std::fprintf(stderr, "cannot make a headless OpenGL context: %s\n", context->error().c_str());
        return false;
    }
    glewExperimental = GL_TRUE;
    glewInit();  // "no GLX display" under EGL, after loading the entry points
    return true;
}

}  // namespace orvalis::bench
