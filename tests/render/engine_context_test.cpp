// eng_init / eng_clean on real GL: what is created, that it all compiles and links, and that
// nothing is left behind.
#include "render_support.h"

#include "OrvalisEngine.h"
#include "render/engine_context.h"
#include "render/shader_program.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvalis::test {
namespace {

std::vector<const ShaderProgram *> slots(const EngineContext &c)
{
    std::vector<const ShaderProgram *> all = {c.remapProgram.get()};
    for (const auto &p : c.outerBandPrograms)
        all.push_back(p.get());
    for (const auto &p : c.innerBandPrograms)
        all.push_back(p.get());
    all.push_back(c.soloProgram.get());
    return all;
}

struct Names {
    GLuint framebuffer, quadBuffer, vertexShader, intermediate;
    std::vector<GLuint> programs, fragmentShaders;
};

Names namesOf(const EngineContext &c)
{
    Names n{c.framebuffer, c.quadBuffer, c.engineVertexShader, c.intermediateTexture, {}, {}};
    for (const ShaderProgram *p : slots(c)) {
        n.programs.push_back(p ? p->program : 0);
        n.fragmentShaders.push_back(p ? p->fragmentShader : 0);
    }
    return n;
}

void expectAllGone(const Names &n)
{
    EXPECT_FALSE(glIsFramebuffer(n.framebuffer));
    EXPECT_FALSE(glIsBuffer(n.quadBuffer));
    EXPECT_FALSE(glIsShader(n.vertexShader));
    EXPECT_FALSE(glIsTexture(n.intermediate));
    for (size_t i = 0; i < n.programs.size(); ++i) {
        EXPECT_FALSE(glIsProgram(n.programs[i])) << "slot " << i;
        EXPECT_FALSE(glIsShader(n.fragmentShaders[i])) << "slot " << i;
    }
}

using EngineContextTest = GlTest;

TEST_F(EngineContextTest, InitBuildsEveryProgramAndTheIntermediate)
{
    eng_init();
    const EngineContext &c = engineContext();
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0) << "eng_init hands framebuffer 0 back";

    int index = 0;
    for (const ShaderProgram *p : slots(c)) {
        ASSERT_NE(p, nullptr) << "slot " << index;
        GLint linked = GL_FALSE;
        glGetProgramiv(p->program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << "slot " << index << ": " << shaderLog(p->fragmentShader) << programLog(p->program);
        ++index;
    }

    // A full mipmap chain down to 1 x 1, level 0 attached to the engine's framebuffer.
    glBindTexture(GL_TEXTURE_2D, c.intermediateTexture);
    for (int level = 0, size = kIntermediateSize; level <= 11; ++level, size /= 2) {
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, size) << "level " << level;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, c.framebuffer);
    GLint attached = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &attached);
    EXPECT_EQ(static_cast<GLuint>(attached), c.intermediateTexture);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_NO_GL_ERROR("eng_init");
    eng_clean();
}

TEST_F(EngineContextTest, CleanLeavesNoObjectAndTheStoreUnchanged)
{
    const std::vector<unsigned char> store(shaderStoreBytes, shaderStoreBytes + shaderStoreSize);
    eng_init();
    EXPECT_EQ(std::vector<unsigned char>(shaderStoreBytes, shaderStoreBytes + shaderStoreSize), store);
    const Names names = namesOf(engineContext());
    EXPECT_TRUE(glIsTexture(names.intermediate));
    EXPECT_TRUE(glIsProgram(names.programs.back()));

    eng_clean();
    expectAllGone(names);
    EXPECT_EQ(cameraCount, 0);
    EXPECT_EQ(cameras, nullptr);
    // A second clean finds every slot and name empty and deletes nothing of anyone else's.
    const GlTexture bystander = GlTexture::create();
    glBindTexture(GL_TEXTURE_2D, bystander.get());
    eng_clean();
    EXPECT_TRUE(glIsTexture(bystander.get()));
    EXPECT_NO_GL_ERROR("repeated eng_clean");
}

TEST_F(EngineContextTest, CleanReleasesTheRigAndItsRemapTextures)
{
    eng_init();
    installRing({{0.0, pi}, pi});
    ASSERT_EQ(cameraCount, 2);
    const GLuint remapNames[2] = {cameras[0].remapTexture, cameras[1].remapTexture};
    EXPECT_TRUE(glIsTexture(remapNames[0]));
    eng_clean();
    EXPECT_EQ(cameraCount, 0);
    EXPECT_EQ(cameras, nullptr);
    EXPECT_FALSE(glIsTexture(remapNames[0]));
    EXPECT_FALSE(glIsTexture(remapNames[1]));
}

TEST_F(EngineContextTest, SecondInitReleasesTheFirst)
{
    eng_init();
    installRing({{0.0}, 2 * pi});
    const GLuint remap = cameras[0].remapTexture;
    const Names first = namesOf(engineContext());
    eng_init();
    EXPECT_EQ(cameraCount, 0);
    EXPECT_FALSE(glIsTexture(remap));
    // The new objects may reuse the old names; what matters is that no old one is still alive.
    const Names second = namesOf(engineContext());
    for (size_t i = 0; i < first.programs.size(); ++i) {
        if (first.programs[i] != second.programs[i]) {
            EXPECT_FALSE(glIsProgram(first.programs[i])) << "slot " << i;
        }
    }
    eng_clean();
    expectAllGone(second);
}

TEST_F(EngineContextTest, ProgramThatDoesNotCompileStillHasARecord)
{
    GlVertexShader vertex = GlVertexShader::create();
    ShaderProgramPtr broken = buildShaderProgram("void main(void) { this is not GLSL }", vertex.get());
    ASSERT_NE(broken, nullptr);
    const GLuint program = broken->program, shader = broken->fragmentShader;
    EXPECT_TRUE(glIsProgram(program));
    GLint compiled = GL_TRUE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    EXPECT_EQ(compiled, GL_FALSE);
    EXPECT_FALSE(shaderLog(shader).empty());
    broken.reset();
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_FALSE(glIsShader(shader));
}

// A host that never called initDecoders has no entry points beyond OpenGL 1.1: eng_init must not
// call through a null pointer, and leaves the engine uninitialised (eng_render then does nothing).
TEST_F(EngineContextTest, InitWithoutEntryPointsLeavesTheEngineUninitialised)
{
    eng_clean();
    const std::vector<unsigned char> store(shaderStoreBytes, shaderStoreBytes + shaderStoreSize);
    const auto createShader = glCreateShader;
    const auto genBuffers = glGenBuffers;
    const auto genFramebuffers = glGenFramebuffers;
    const auto generateMipmap = glGenerateMipmap;
    glCreateShader = nullptr;
    glGenBuffers = nullptr;
    glGenFramebuffers = nullptr;
    glGenerateMipmap = nullptr;
    eng_init();
    glCreateShader = createShader;
    glGenBuffers = genBuffers;
    glGenFramebuffers = genFramebuffers;
    glGenerateMipmap = generateMipmap;

    const EngineContext &c = engineContext();
    EXPECT_EQ(c.remapProgram, nullptr);
    EXPECT_EQ(c.framebuffer, 0u);
    EXPECT_EQ(c.intermediateTexture, 0u);
    EXPECT_EQ(std::vector<unsigned char>(shaderStoreBytes, shaderStoreBytes + shaderStoreSize), store);
    const uint32_t textures[1] = {0};
    eng_render(textures, LAYOUT_MONO, 1);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    eng_clean();
    EXPECT_NO_GL_ERROR("eng_init without entry points");
}

TEST_F(EngineContextTest, CleanBeforeInitIsHarmless)
{
    eng_clean();
    EXPECT_EQ(cameraCount, 0);
    EXPECT_NO_GL_ERROR("eng_clean without eng_init");
}

}  // namespace
}  // namespace orvalis::test
