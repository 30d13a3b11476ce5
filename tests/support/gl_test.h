#pragma once
// Base fixture for every test that touches OpenGL: one headless compatibility context per
// test binary, entry points loaded with GLEW. A missing context fails the test, never skips it.

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>

namespace orvalis::test {

// Makes (once) and returns whether the process-wide context is current; fills error otherwise.
bool ensureGlContext(std::string *error);
// "platform: renderer (version)" of the context in use.
std::string glDescription();

class GlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(ensureGlContext(&error)) << "cannot make a headless OpenGL context: " << error;
        while (glGetError() != GL_NO_ERROR) {
        }
    }
};

// The frame number the test footage stamps into its luma, read back from a decoded luma texture.
int textureFrameNumber(GLuint luma, int width, int height);

// Fails the current test with the pending GL error, naming the step.
#define EXPECT_NO_GL_ERROR(step) EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "after " << (step)

}  // namespace orvalis::test
