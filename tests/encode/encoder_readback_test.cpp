// encode's read-back through its pixel buffers: every frame lands in order with the last one
// written by finalize, frames of a new size are read at that size, and a host's own pack buffer
// stays bound and untouched.
#include "encoder_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvalis::test {
namespace {

using EncoderReadback = EncoderTest;

TEST_F(EncoderReadback, TheHostsPackBufferStaysBoundAndUntouched)
{
    const std::string path = dir.file("host-buffer.avi");
    ASSERT_EQ(initEncoder(widePath(path).c_str(), 320, 240, 1, 2, nullptr, 0.0f, false), 0);
    GLuint host = 0;
    glGenBuffers(1, &host);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, host);
    const std::vector<uint8_t> marker(64, 0xA5);
    glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(marker.size()), marker.data(), GL_STREAM_READ);
    PatternFramebuffer target(320, 240);
    std::vector<std::vector<uint8_t>> rendered;
    for (int i = 0; i < 3; ++i) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);  // the test's own read goes to memory
        target.draw(i);
        rendered.push_back(target.readTopDown());
        glBindBuffer(GL_PIXEL_PACK_BUFFER, host);
        EXPECT_EQ(encode(), 1) << "frame " << i;
        GLint bound = 0;
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), host) << "frame " << i;
    }
    std::vector<uint8_t> kept(marker.size());
    glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(kept.size()), kept.data());
    EXPECT_EQ(kept, marker);
    ASSERT_EQ(finalizeEncode(), 0u);
    GLint bound = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), host) << "after finalize";
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(1, &host);

    const auto decoded = decodeFrames(path, 320, 240);
    ASSERT_EQ(decoded.size(), 3u) << "the frame still in flight is written by finalize";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(patternFrameNumber(decoded[i].data(), 320, 240), i);
        EXPECT_GT(psnr(decoded[i].data(), rendered[i].data(), rendered[i].size()), 38.0) << "frame " << i;
    }
    deleteEncoder();
}

TEST_F(EncoderReadback, ANewEncoderWritesTheFrameTheOldOneHadInFlight)
{
    const std::string first = dir.file("first.avi"), second = dir.file("second.avi");
    ASSERT_EQ(initEncoder(widePath(first).c_str(), 320, 240, 1, 2, nullptr, 0.0f, false), 0);
    PatternFramebuffer big(320, 240);
    big.draw(7);
    EXPECT_EQ(encode(), 1);
    // Replacing the encoder finalises the one frame it had read and not yet written.
    ASSERT_EQ(initEncoder(widePath(second).c_str(), 160, 120, 1, 2, nullptr, 0.0f, false), 0);
    PatternFramebuffer small(160, 120);
    small.draw(3);
    EXPECT_EQ(encode(), 1);
    ASSERT_EQ(finalizeEncode(), 0u);
    deleteEncoder();
    const auto one = decodeFrames(first, 320, 240);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(patternFrameNumber(one[0].data(), 320, 240), 7);
    const auto two = decodeFrames(second, 160, 120);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(patternFrameNumber(two[0].data(), 160, 120), 3);
}

}  // namespace
}  // namespace orvalis::test
