// The output type's numbers: bit rates and frame durations from the frame rate and size.

#include "encode/encoder_output_type.h"

#include "video/media/attributes.h"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

using namespace media;

struct RateCase {
    uint32_t width, height, numerator, denominator;
    uint32_t bitRate;
    int64_t frameDuration;
};

class OutputTypeNumbers : public ::testing::TestWithParam<RateCase> {};

TEST_P(OutputTypeNumbers, FollowFromRateAndSize)
{
    const RateCase &c = GetParam();
    EXPECT_EQ(averageBitRate(c.numerator, c.denominator, c.width, c.height), c.bitRate);
    EXPECT_EQ(frameDurationOf(c.numerator, c.denominator), c.frameDuration);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, OutputTypeNumbers,
                         ::testing::Values(RateCase{1920, 1080, 30, 1, 15'552'000, 333'333},
                                           RateCase{3840, 1920, 30, 1, 55'296'000, 333'333},
                                           RateCase{3840, 1920, 15, 1, 27'648'000, 666'666},
                                           RateCase{1920, 1080, 30000, 1001, 15'536'463, 333'666},
                                           // 4.4 Gbit/s does not fit the attribute: it stops at its top.
                                           RateCase{3840, 1920, 2400, 1, UINT32_MAX, 4'166}));

TEST(OutputType, CarriesTheFormatOfEachSubtype)
{
    for (Format subtype : {Format::H264, Format::Wmv1, Format::Nv12}) {
        ComPtr<MediaType> type;
        ASSERT_EQ(makeOutputType(subtype, 3840, 1920, 30, 1, &type), S_OK);
        Format major{}, sub{};
        uint32_t width = 0, height = 0, numerator = 0, denominator = 0, bitRate = 0, interlace = 0, profile = 0;
        EXPECT_EQ(type->GetFormat(Key::MajorType, &major), S_OK);
        EXPECT_EQ(major, Format::Video);
        EXPECT_EQ(type->GetFormat(Key::Subtype, &sub), S_OK);
        EXPECT_EQ(sub, subtype);
        EXPECT_EQ(MFGetAttributeSize(type.Get(), Key::FrameSize, &width, &height), S_OK);
        EXPECT_EQ(width, 3840u);
        EXPECT_EQ(height, 1920u);
        EXPECT_EQ(MFGetAttributeRatio(type.Get(), Key::FrameRate, &numerator, &denominator), S_OK);
        EXPECT_EQ(numerator, 30u);
        EXPECT_EQ(denominator, 1u);
        EXPECT_EQ(type->GetUINT32(Key::AverageBitRate, &bitRate), S_OK);
        EXPECT_EQ(bitRate, 55'296'000u);
        EXPECT_EQ(type->GetUINT32(Key::InterlaceMode, &interlace), S_OK);
        EXPECT_EQ(interlace, MFVideoInterlace_Progressive);
        const bool h264 = subtype == Format::H264;
        EXPECT_EQ(type->GetUINT32(Key::Profile, &profile), h264 ? S_OK : MF_E_ATTRIBUTENOTFOUND);
        if (h264) {
            EXPECT_EQ(profile, 77u) << "Main";
        }
    }
}

}  // namespace
}  // namespace orvalis
