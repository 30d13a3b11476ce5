// The whole output road: eng_render stitches camera frames into the panorama, encode reads the
// engine's framebuffer back row 0 first, and the file plays upright when the render was drawn
// with vertical scale -1.

#include "encoder_fixture.h"

#include "render/gl_objects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace orvalis::test {
namespace {

constexpr int cameraSize = 1024;

// An NV12 texture pair whose upper half (texture rows 0 .. size/2, the top of the picture) is
// light and lower half dark, neutral in colour.
struct CameraFrame {
    GlTexture luma = GlTexture::create();
    GlTexture chroma = GlTexture::create();
    CameraFrame()
    {
        std::vector<uint8_t> y(static_cast<size_t>(cameraSize) * cameraSize, 40);
        std::fill(y.begin(), y.begin() + y.size() / 2, 200);
        std::vector<uint8_t> uv(static_cast<size_t>(cameraSize) * cameraSize / 2, 128);
        upload(luma.get(), GL_RED, cameraSize, y.data());
        upload(chroma.get(), GL_RG, cameraSize / 2, uv.data());
    }
    static void upload(GLuint texture, GLenum format, int size, const uint8_t *data)
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, format, size, size, 0, format, GL_UNSIGNED_BYTE, data);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
};

class EncoderRender : public EncoderTest {
protected:
    void SetUp() override
    {
        EncoderTest::SetUp();
        eng_init();
        projectPath_ = dir.file("ring.pto");
        std::string project = "p f2 w4096 h2048 v360\n";
        for (int yaw : {0, 90, 180, 270})
            project += "i w1024 h1024 f3 v200 y" + std::to_string(yaw) + " p0 r0 a0 b-0.02 c0 d0 e0 n\"cam.mp4\"\n";
        std::FILE *file = std::fopen(projectPath_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(project.c_str(), file);
        std::fclose(file);
    }
    void TearDown() override
    {
        deleteEncoder();
        eng_clean();
        EncoderTest::TearDown();
    }
    // Average light level of row (top-down) of a BGRA picture.
    static double rowLevel(const std::vector<uint8_t> &picture, int width, int row)
    {
        double sum = 0;
        for (int x = 0; x < width; ++x)
            sum += picture[(static_cast<size_t>(row) * width + x) * 4 + 1];
        return sum / width;
    }
    std::string projectPath_;
};

TEST_F(EncoderRender, ARenderWithVerticalScaleMinusOnePlaysUpright)
{
    const int width = 640, height = 320;
    int32_t order[4] = {};
    ASSERT_LE(eng_load(projectPath_.c_str(), 4, order), ENG_LOAD_WIDE_OVERLAP);
    eng_setInOutput(width, height);
    std::vector<CameraFrame> frames(4);
    GlTexture output = GlTexture::create();
    glBindTexture(GL_TEXTURE_2D, output.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    uint32_t textures[9];
    for (int i = 0; i < 4; ++i) {
        textures[i] = frames[i].luma.get();
        textures[4 + i] = frames[i].chroma.get();
    }
    textures[8] = output.get();

    for (float verticalScale : {-1.0f, 1.0f}) {
        const std::string path = dir.file(verticalScale < 0 ? "upright.avi" : "mirrored.avi");
        ASSERT_EQ(initEncoder(widePath(path).c_str(), width, height, 1, 2, nullptr, 0.0f, false), 0);
        for (int i = 0; i < 3; ++i) {
            eng_render(textures, LAYOUT_MONO, verticalScale);
            EXPECT_EQ(encode(), 1);
        }
        ASSERT_EQ(finalizeEncode(), 0u);
        deleteEncoder();
        auto decoded = decodeFrames(path, width, height);
        ASSERT_EQ(decoded.size(), 3u);
        // The cameras' upper halves show the sky: light above the horizon, dark below.
        const double top = rowLevel(decoded[0], width, height / 4);
        const double bottom = rowLevel(decoded[0], width, height * 3 / 4);
        if (verticalScale < 0) {
            EXPECT_GT(top, 150) << "sky at the top";
            EXPECT_LT(bottom, 80) << "ground at the bottom";
        } else {
            EXPECT_LT(top, 80) << "vertical scale 1 stores the sky in row 0, the file's bottom row";
            EXPECT_GT(bottom, 150);
        }
    }
}

}  // namespace
}  // namespace orvalis::test
