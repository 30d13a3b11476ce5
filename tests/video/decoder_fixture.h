#pragma once
// A GL test with the engine's decoder started, its decoders deleted (their diagnostics kept out
// of the test's output) and the decoder closed after each test.

#include "gl_test.h"

#include "OrvalisEngine.h"

#include <gtest/gtest.h>

namespace orvalis::test {

class StartedDecoderTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_GE(startDecoder(), 0);
    }
    void TearDown() override
    {
        ::testing::internal::CaptureStderr();
        deleteDecoders();
        ::testing::internal::GetCapturedStderr();
        closeDecoder();
    }
};

}  // namespace orvalis::test
