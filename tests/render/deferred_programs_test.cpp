// Programs left to their first use (eng_deferPrograms): eng_init compiles nothing, the first
// render builds what it draws with and gives the picture of programs built at eng_init, the store
// stays scrambled, and eng_clean deletes what was built.
#include "render_support.h"

#include "OrvalisEngine.h"
#include "render/engine_context.h"
#include "render/shader_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orvalis::test {
namespace {

class DeferredPrograms : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        setCurrentInterpolation(Interpolation::Bilinear);
    }
    void TearDown() override
    {
        eng_clean();
        eng_deferPrograms(0);
        setCurrentInterpolation(Interpolation::Bilinear);
    }

    // A ring of four cameras seeing a scene that changes along both axes, rendered at 256 x 128.
    std::vector<uint8_t> renderRing(bool deferred)
    {
        eng_deferPrograms(deferred ? 1 : 0);
        eng_init();
        eng_setInOutput(kWidth, kHeight);
        installRing({{0.0, pi / 2, pi, 3 * pi / 2}, pi});
        std::vector<Nv12Frame> frames;
        for (int i = 0; i < cameraCount; ++i)
            frames.push_back(makeRingFrame(cameras[i], 96, 96, [](double lon, double lat) {
                return Yuv{byteOf(128 + 90 * std::sin(3 * lon) * std::cos(lat)), byteOf(128 + 40 * std::cos(lon)),
                           byteOf(128 + 40 * std::sin(2 * lat))};
            }));
        GlTexture out = makeOutputTexture(kWidth, kHeight);
        render(frames, out.get(), LAYOUT_MONO, 1.0f);
        EXPECT_NO_GL_ERROR("eng_render");
        return readPixels(kWidth, kHeight);
    }

    static constexpr int kWidth = 256, kHeight = 128;
};

TEST_F(DeferredPrograms, InitCompilesNothingAndTheStoreStaysScrambled)
{
    const std::vector<unsigned char> store(shaderStoreBytes, shaderStoreBytes + shaderStoreSize);
    eng_deferPrograms(1);
    eng_init();
    const EngineContext &c = engineContext();
    EXPECT_EQ(c.engineVertexShader, 0u);
    EXPECT_EQ(c.remapProgram, nullptr);
    EXPECT_EQ(c.soloProgram, nullptr);
    for (const auto &p : c.outerBandPrograms)
        EXPECT_EQ(p, nullptr);
    EXPECT_NE(c.framebuffer, 0u);
    EXPECT_NE(c.intermediateTexture, 0u);
    // The render builds one entry at a time and scrambles it again.
    renderRing(true);
    EXPECT_EQ(std::vector<unsigned char>(shaderStoreBytes, shaderStoreBytes + shaderStoreSize), store);
}

TEST_F(DeferredPrograms, FirstRenderBuildsWhatItDrawsAndMatchesTheEagerPicture)
{
    const std::vector<uint8_t> eager = renderRing(false);
    eng_clean();
    const std::vector<uint8_t> deferred = renderRing(true);
    EXPECT_EQ(deferred, eager);

    const EngineContext &c = engineContext();
    ASSERT_NE(c.remapProgram, nullptr);  // the plain text: no crop, no photometry, bilinear
    EXPECT_EQ(c.croppedRemapProgram, nullptr);
    EXPECT_EQ(c.extendedRemapProgram, nullptr);
    ASSERT_NE(c.innerBandPrograms[0], nullptr);
    GLint linked = GL_FALSE;
    glGetProgramiv(c.innerBandPrograms[0]->program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    const GLuint vertex = c.engineVertexShader, remap = c.remapProgram->program;
    eng_clean();
    glUseProgram(0);  // the last program drawn with is current, which keeps it (and its shaders) until now
    EXPECT_FALSE(glIsShader(vertex));
    EXPECT_FALSE(glIsProgram(remap));
}

TEST_F(DeferredPrograms, SharperKernelBuildsOnlyItsOwnRemapText)
{
    setCurrentInterpolation(Interpolation::Lanczos3);
    const std::vector<uint8_t> eager = renderRing(false);
    eng_clean();
    const std::vector<uint8_t> deferred = renderRing(true);
    EXPECT_EQ(deferred, eager);
    const EngineContext &c = engineContext();
    EXPECT_NE(c.sharpRemapPrograms[static_cast<int>(Interpolation::Lanczos3)], nullptr);
    EXPECT_EQ(c.sharpRemapPrograms[static_cast<int>(Interpolation::Bicubic)], nullptr);
    EXPECT_EQ(c.remapProgram, nullptr);
}

}  // namespace
}  // namespace orvalis::test
