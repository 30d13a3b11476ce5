#pragma once
// Fixture of the encoder export tests: the media platform started, a decoder table whose slot 0
// holds a camera video (the encoder takes its frame rate), and a framebuffer to render into.

#include "encode_support.h"
#include "encoder_media.h"
#include "gl_pattern.h"
#include "gl_test.h"
#include "media_files.h"

#include "OrvalisEngine.h"

#include <memory>
#include <string>
#include <vector>

namespace orvalis::test {

class EncoderTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_GE(startDecoder(), 0);
        openCamera(encoderMedia().camera30);
    }
    void TearDown() override
    {
        deleteEncoder();
        deleteDecoders();
        closeDecoder();
    }
    void openCamera(const std::string &path)
    {
        initDecoders(1);
        initDecoder(widePath(path).c_str(), 0);
        ASSERT_EQ(canDecode(), 1) << path;
    }
    // Renders frames first..first+count-1 into a width x height framebuffer and encodes each;
    // returns the pictures as rendered, top row first.
    std::vector<std::vector<uint8_t>> renderAndEncode(int width, int height, int count, int first = 0)
    {
        if (!target_ || targetWidth_ != width || targetHeight_ != height) {
            target_ = std::make_unique<PatternFramebuffer>(width, height);
            targetWidth_ = width;
            targetHeight_ = height;
        }
        std::vector<std::vector<uint8_t>> rendered;
        for (int i = first; i < first + count; ++i) {
            target_->draw(i);
            rendered.push_back(target_->readTopDown());
            EXPECT_EQ(encode(), 1) << "frame " << i;
        }
        return rendered;
    }

    TempDir dir;
    std::unique_ptr<PatternFramebuffer> target_;
    int targetWidth_ = 0, targetHeight_ = 0;
};

}  // namespace orvalis::test
