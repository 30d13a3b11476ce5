#pragma once
// Move-only owners of GL object names: copying is deleted, moving hands the name over, the
// destructor deletes a non-zero name, release() gives it up. They need the GL context that made
// the name to be current when they are destroyed.

#include <GL/glew.h>

#include <utility>

namespace orvalis {

template <typename Traits>
class GlName {
public:
    GlName() = default;
    explicit GlName(GLuint name) : name_(name) {}
    ~GlName() { reset(); }
    GlName(GlName &&other) noexcept : name_(other.release()) {}
    GlName &operator=(GlName &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    GlName(const GlName &) = delete;
    GlName &operator=(const GlName &) = delete;

    // Generates a fresh name (glGen*/glCreate*), deleting any name held before.
    static GlName create() { return GlName(Traits::create()); }

    GLuint get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }
    GLuint release() { return std::exchange(name_, 0u); }
    void reset(GLuint name = 0)
    {
        if (name_ != 0)
            Traits::destroy(name_);
        name_ = name;
    }

private:
    GLuint name_ = 0;
};

struct GlTextureTraits {
    static GLuint create() { GLuint n = 0; glGenTextures(1, &n); return n; }
    static void destroy(GLuint n) { glDeleteTextures(1, &n); }
};
struct GlBufferTraits {
    static GLuint create() { GLuint n = 0; glGenBuffers(1, &n); return n; }
    static void destroy(GLuint n) { glDeleteBuffers(1, &n); }
};
struct GlFramebufferTraits {
    static GLuint create() { GLuint n = 0; glGenFramebuffers(1, &n); return n; }
    static void destroy(GLuint n) { glDeleteFramebuffers(1, &n); }
};
struct GlProgramTraits {
    static GLuint create() { return glCreateProgram(); }
    static void destroy(GLuint n) { glDeleteProgram(n); }
};
struct GlVertexShaderTraits {
    static GLuint create() { return glCreateShader(GL_VERTEX_SHADER); }
    static void destroy(GLuint n) { glDeleteShader(n); }
};
struct GlFragmentShaderTraits {
    static GLuint create() { return glCreateShader(GL_FRAGMENT_SHADER); }
    static void destroy(GLuint n) { glDeleteShader(n); }
};

using GlTexture = GlName<GlTextureTraits>;
using GlBuffer = GlName<GlBufferTraits>;
using GlFramebuffer = GlName<GlFramebufferTraits>;
using GlProgram = GlName<GlProgramTraits>;
using GlVertexShader = GlName<GlVertexShaderTraits>;
using GlFragmentShader = GlName<GlFragmentShaderTraits>;

}  // namespace orvalis
