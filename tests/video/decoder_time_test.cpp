// Times the decoder exports refuse: not finite, or at or past the video's end. A refused time
// returns the failure answer and leaves the camera where it was.

#include "decoder_fixture.h"
#include "gl_test.h"
#include "reader_media.h"

#include "OrvalisEngine.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace orvalis {
namespace {

using test::readerMedia;
using test::textureFrameNumber;

struct RefusedTime {
    const char *name;
    float time;
    bool fromEnd;  // time counts from the video's duration
};

class DecoderRefusedTime : public test::StartedDecoderTest, public ::testing::WithParamInterface<RefusedTime> {
protected:
    void SetUp() override
    {
        test::StartedDecoderTest::SetUp();
        initDecoders(1);
        std::u16string wide = test::widePath(readerMedia().h264At30);
        initDecoder(wide.c_str(), 0);
        ASSERT_EQ(canDecode(), 1);
    }
};

TEST_P(DecoderRefusedTime, GivesNoFrameAndLeavesThePosition)
{
    const float t = GetParam().fromEnd ? getVideoDuration(0) + GetParam().time : GetParam().time;
    uint32_t chroma = 0;
    // Frame 31 in the textures, the current time its own.
    uint32_t luma = getFrameAt(0, 1.0f, &chroma);
    ASSERT_EQ(textureFrameNumber(luma, 320, 240), 31);

    chroma = 1234;
    EXPECT_EQ(getFrameAt(0, t, &chroma), 0u);
    EXPECT_EQ(chroma, 1234u) << "chroma out untouched";
    OrvalisFrame frame{};
    EXPECT_EQ(getFrameDataAt(0, t, &frame), 0);
    EXPECT_EQ(getFrameDataAt(0, t, nullptr), 0);
    seekToTime(0, t);

    EXPECT_NEAR(getCurrTime(0), 31 / 30.0f, 1e-5);
    EXPECT_EQ(isEndOfStream(0), 0);
    luma = getNextFrame(0, &chroma, false);
    EXPECT_EQ(textureFrameNumber(luma, 320, 240), 32) << "the camera reads on from where it was";
}

constexpr float infinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Times, DecoderRefusedTime,
                         ::testing::Values(RefusedTime{"NaN", std::numeric_limits<float>::quiet_NaN(), false},
                                           RefusedTime{"Infinity", infinity, false},
                                           RefusedTime{"MinusInfinity", -infinity, false},
                                           RefusedTime{"FarBeyond", 1e30f, false},
                                           RefusedTime{"AnHourOn", 3600.0f, true},
                                           RefusedTime{"TheDuration", 0.0f, true}),
                         [](const ::testing::TestParamInfo<RefusedTime> &info) { return info.param.name; });

}  // namespace
}  // namespace orvalis
