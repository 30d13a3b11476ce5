// The encoder list: FFmpeg's encoders that really open here, and local registration.

#include "encode_support.h"

#include "video/media/encoder_list.h"
#include "video/media/writer_encoder_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvalis::test {
namespace {

using namespace media;

// The names of the encoders listed for an output subtype, or the failure status.
HRESULT listEncoders(Format subtype, std::vector<std::string> *listed)
{
    std::vector<const AVCodec *> encoders;
    HRESULT status = listVideoEncoders(subtype, &encoders);
    for (const AVCodec *encoder : encoders)
        listed->push_back(encoder->name);
    return status;
}

TEST(EncoderList, NeedsThePlatformStarted)
{
    std::vector<std::string> listed;
    EXPECT_EQ(listEncoders(Format::H264, &listed), MF_E_NOT_STARTED);
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(chooseEncoder(avcodec_find_encoder_by_name("libx264")), MF_E_NOT_STARTED);
}

TEST(EncoderList, ListsOnlyEncodersThatOpenWithTheWritersSettings)
{
    MediaPlatform platform;
    std::vector<std::string> h264;
    ASSERT_EQ(listEncoders(Format::H264, &h264), S_OK);
    ASSERT_FALSE(h264.empty());
    // Debian's FFmpeg: libx264 first; the RGB build cannot do Main profile and hardware encoders
    // have no device here.
    EXPECT_EQ(h264.front(), "libx264");
    for (const std::string &name : h264) {
        EXPECT_NE(name, "libx264rgb");
        EXPECT_EQ(name.find("nvenc"), std::string::npos);
        EXPECT_EQ(name.find("vaapi"), std::string::npos);
    }
    std::vector<std::string> again;
    ASSERT_EQ(listEncoders(Format::H264, &again), S_OK);
    EXPECT_EQ(again, h264) << "stable order";

    std::vector<std::string> wmv1;
    ASSERT_EQ(listEncoders(Format::Wmv1, &wmv1), S_OK);
    EXPECT_EQ(wmv1, std::vector<std::string>{"wmv1"});
}

TEST(EncoderList, OtherOutputsListNothing)
{
    MediaPlatform platform;
    std::vector<std::string> listed;
    EXPECT_EQ(listEncoders(Format::Nv12, &listed), S_OK);
    EXPECT_EQ(listEncoders(Format::Rgb32, &listed), S_OK);
    EXPECT_EQ(listEncoders(Format::Aac, &listed), S_OK);
    EXPECT_EQ(listEncoders(Format::OtherVideo, &listed), S_OK);
    EXPECT_TRUE(listed.empty());
}

TEST(EncoderList, ChoosesOnlyAnEncoderThatOpensHere)
{
    MediaPlatform platform;
    const AVCodec *x264 = avcodec_find_encoder_by_name("libx264");
    ASSERT_NE(x264, nullptr);
    EXPECT_EQ(chooseEncoder(x264), S_OK);
    EXPECT_EQ(chosenEncoder(AV_CODEC_ID_H264), x264);

    EXPECT_EQ(chooseEncoder(nullptr), MF_E_TOPO_CODEC_NOT_FOUND);
    const AVCodec *rgb = avcodec_find_encoder_by_name("libx264rgb");
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(chooseEncoder(rgb), MF_E_TOPO_CODEC_NOT_FOUND);
    EXPECT_EQ(chosenEncoder(AV_CODEC_ID_H264), x264) << "choice unchanged";
}

}  // namespace
}  // namespace orvalis::test
