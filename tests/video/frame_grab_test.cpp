// Platform start-up and the one-shot frame grab.

#include "gl_test.h"
#include "reader_media.h"

#include "OrvalisEngine.h"
#include "video/media/startup.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace orvalis {
namespace {

using test::readerMedia;

// Gives the grabs a GL context from the base fixture and a started decoder. The base set-up goes
// first, so the context exists before the decoder starts.
class FrameGrabTest : public test::GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // A positive status also counts as started; a negative one ends the test before its body
        // runs.
        ASSERT_GE(startDecoder(), 0);
    }
    // Gives back the start made in SetUp. Starts are counted, so without this the platform would
    // still run when PlatformStartUp expects it stopped.
    void TearDown() override { closeDecoder(); }

    static GLuint grab(const std::string &path, float t, int32_t *width)
    {
        std::u16string wide = test::widePath(path);
        return getRawImageFromVideoAtTime(wide.c_str(), t, width);
    }
};

TEST_F(FrameGrabTest, GrabsTheKeyFrameAtTheTimeBottomRowFirst)
{
    // The file has 30 frames a second and a key frame every 10, so t = 1.2 falls on frame 36 and
    // gives key frame 30. At 10.0 the 60 frames are long over and the last key frame, 50, is
    // returned.
    struct Case {
        float t;
        int frame;  // the key frame at or before t
    } cases[] = {{0.0f, 0}, {1.0f, 30}, {1.2f, 30}, {10.0f, 50},
                 // Beyond the range of 100-ns counts: saturated, NaN taken as 0.
                 {1e30f, 50}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case &c : cases) {
        int32_t width = -7;
        ::testing::internal::CaptureStderr();
        GLuint texture = grab(readerMedia().h264At30, c.t, &width);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "buffer of width x height x 4";
        ASSERT_NE(texture, 0u);
        EXPECT_EQ(width, 320);
        GLint bound = 0, internal = 0, height = 0, minFilter = 0;
        // The level and parameter queries below act on the bound texture, so they describe the
        // grabbed one because the grab leaves it bound.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), texture) << "left bound";
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        EXPECT_EQ(internal, GL_RGB);
        EXPECT_EQ(height, 240);
        EXPECT_EQ(minFilter, GL_NEAREST);
        std::vector<uint8_t> rgb(320 * 240 * 3);
        // Alignment 1 asks for rows without padding, as the index below assumes with its 320 * 3
        // bytes a row.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        EXPECT_NO_GL_ERROR("read-back");
        // Texture row 0 is the picture's bottom row: flip to read the number band at the top.
        std::vector<uint8_t> luma(320 * 240);
        for (int row = 0; row < 240; ++row)
            for (int x = 0; x < 320; ++x) {
                const uint8_t *p = &rgb[((239 - row) * 320 + x) * 3];
                luma[row * 320 + x] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
            }
        EXPECT_EQ(test::frameNumberFromLuma(luma.data(), 320, 240, 320), c.frame) << c.t;
        glDeleteTextures(1, &texture);
    }
}

TEST_F(FrameGrabTest, EachCallMakesANewTexture)
{
    int32_t width = 0;
    GLuint first = grab(readerMedia().h264At30, 0.5f, &width);
    // The first texture is still alive here, so GL cannot hand out its name again; deleting it
    // earlier would make the comparison meaningless.
    GLuint second = grab(readerMedia().h264At30, 0.5f, &width);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    glDeleteTextures(1, &first);
    glDeleteTextures(1, &second);
}

TEST_F(FrameGrabTest, OddSizeGrabsWholeRows)
{
    int32_t width = 0;
    GLuint texture = grab(readerMedia().oddSize, 0.0f, &width);
    ASSERT_NE(texture, 0u);
    // The full odd width is expected: rounding down to even would give 320.
    EXPECT_EQ(width, 321);
    glDeleteTextures(1, &texture);
}

TEST_F(FrameGrabTest, UnopenableFileIsReportedWithItsPathAndCode)
{
    const std::string missing = readerMedia().directory + "/n\xC3\xA4hkamera.mp4";
    int32_t width = -7;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(grab(missing, 0.0f, &width), 0u);
    // The path must come back from UTF-16 as the same UTF-8 bytes, and 80070002 is the HRESULT for
    // a file that is not found.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error opening input file: " + missing + " 80070002\n");
    EXPECT_EQ(width, -7);
}

TEST_F(FrameGrabTest, FileWithoutVideoGivesNoTexture)
{
    // The first file holds sound alone; the second lost the index at its end with the cut.
    for (const std::string &path : {readerMedia().audioOnly, readerMedia().truncatedPlain}) {
        int32_t width = -7;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(grab(path, 0.0f, &width), 0u) << path;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(width, -7);
    }
}

// A plain TEST, because the fixture's own start would add one to the count and the last
// expectation would fail.
TEST(PlatformStartUp, RepeatedStartIsNoFailureAndStartsThePlatform)
{
    EXPECT_EQ(startDecoder(), 0);
    EXPECT_EQ(startDecoder(), 0) << "the second component initialisation on a thread says 1, no failure";
    EXPECT_TRUE(media::mediaPlatformStarted());
    closeDecoder();
    EXPECT_TRUE(media::mediaPlatformStarted()) << "started twice, stopped once";
    closeDecoder();
    EXPECT_FALSE(media::mediaPlatformStarted());
}

}  // namespace
}  // namespace orvalis
