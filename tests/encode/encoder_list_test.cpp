// The encoder list: FFmpeg's encoders that really open here, and local registration.

#include "encode_support.h"

#include "video/media/transforms.h"
#include "video/media/utf.h"
#include "video/media/writer_encoder_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvalis::test {
namespace {

using namespace media;

struct Listed {
    std::string name;
    GUID classId;
};

// The encoders MFTEnumEx lists for an output subtype, or the failure status.
HRESULT listEncoders(REFGUID subtype, std::vector<Listed> *listed)
{
    MFT_REGISTER_TYPE_INFO output{MFMediaType_Video, subtype};
    IMFActivate **activates = nullptr;
    uint32_t count = 0;
    HRESULT status = MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_ALL, nullptr, &output, &activates, &count);
    for (uint32_t i = 0; i < count; ++i) {
        char16_t *name = nullptr;
        GUID classId{};
        EXPECT_EQ(activates[i]->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &name, nullptr), S_OK);
        EXPECT_EQ(activates[i]->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &classId), S_OK);
        listed->push_back({utf16ToUtf8Lossy(name), classId});
        CoTaskMemFree(name);
        activates[i]->Release();
    }
    CoTaskMemFree(activates);
    return status;
}

TEST(EncoderList, NeedsThePlatformStarted)
{
    std::vector<Listed> listed;
    EXPECT_EQ(listEncoders(MFVideoFormat_H264, &listed), MF_E_NOT_STARTED);
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(MFTRegisterLocalByCLSID(GUID{1}, MFT_CATEGORY_VIDEO_ENCODER, u"x", 0, 0, nullptr, 0, nullptr),
              MF_E_NOT_STARTED);
}

TEST(EncoderList, ListsOnlyEncodersThatOpenWithTheWritersSettings)
{
    MediaPlatform platform;
    std::vector<Listed> h264;
    ASSERT_EQ(listEncoders(MFVideoFormat_H264, &h264), S_OK);
    ASSERT_FALSE(h264.empty());
    // Debian's FFmpeg: libx264 first; the RGB build cannot do Main profile and hardware encoders
    // have no device here.
    EXPECT_EQ(h264.front().name, "libx264");
    for (const Listed &encoder : h264) {
        EXPECT_NE(encoder.name, "libx264rgb");
        EXPECT_EQ(encoder.name.find("nvenc"), std::string::npos);
        EXPECT_EQ(encoder.name.find("vaapi"), std::string::npos);
    }
    std::vector<Listed> again;
    ASSERT_EQ(listEncoders(MFVideoFormat_H264, &again), S_OK);
    ASSERT_EQ(again.size(), h264.size());
    for (size_t i = 0; i < h264.size(); ++i) {
        EXPECT_EQ(again[i].name, h264[i].name) << "stable order";
        EXPECT_EQ(again[i].classId, h264[i].classId) << "stable identifiers";
    }

    std::vector<Listed> wmv1;
    ASSERT_EQ(listEncoders(MFVideoFormat_WMV1, &wmv1), S_OK);
    ASSERT_EQ(wmv1.size(), 1u);
    EXPECT_EQ(wmv1.front().name, "wmv1");
    EXPECT_NE(wmv1.front().classId, h264.front().classId);
}

TEST(EncoderList, OtherOutputsListNothing)
{
    MediaPlatform platform;
    std::vector<Listed> listed;
    EXPECT_EQ(listEncoders(MFVideoFormat_NV12, &listed), S_OK);
    EXPECT_EQ(listEncoders(MFVideoFormat_RGB32, &listed), S_OK);
    EXPECT_EQ(listEncoders(MFAudioFormat_AAC, &listed), S_OK);
    EXPECT_TRUE(listed.empty());

    MFT_REGISTER_TYPE_INFO output{MFMediaType_Video, MFVideoFormat_H264};
    IMFActivate **activates = nullptr;
    uint32_t count = 7;
    EXPECT_EQ(MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, 0, nullptr, nullptr, nullptr, &count), E_POINTER);
    EXPECT_EQ(MFTEnumEx(GUID{MFT_CATEGORY_VIDEO_ENCODER.value + 1}, MFT_ENUM_FLAG_ALL, nullptr, &output, &activates,
                        &count),
              S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(activates, nullptr);
}

TEST(EncoderList, RegistersOnlyAnEncoderThatOpensHere)
{
    MediaPlatform platform;
    std::vector<Listed> h264;
    ASSERT_EQ(listEncoders(MFVideoFormat_H264, &h264), S_OK);
    ASSERT_FALSE(h264.empty());
    EXPECT_EQ(MFTRegisterLocalByCLSID(h264.front().classId, MFT_CATEGORY_VIDEO_ENCODER, u"libx264", 0, 0, nullptr, 0,
                                      nullptr),
              S_OK);
    EXPECT_EQ(chosenEncoder(AV_CODEC_ID_H264), avcodec_find_encoder_by_name("libx264"));

    EXPECT_EQ(MFTRegisterLocalByCLSID(GUID{0x1234}, MFT_CATEGORY_VIDEO_ENCODER, nullptr, 0, 0, nullptr, 0, nullptr),
              MF_E_TOPO_CODEC_NOT_FOUND);
    const AVCodec *rgb = avcodec_find_encoder_by_name("libx264rgb");
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(MFTRegisterLocalByCLSID(classIdOf(rgb), MFT_CATEGORY_VIDEO_ENCODER, nullptr, 0, 0, nullptr, 0, nullptr),
              MF_E_TOPO_CODEC_NOT_FOUND);
    EXPECT_EQ(chosenEncoder(AV_CODEC_ID_H264), avcodec_find_encoder_by_name("libx264")) << "choice unchanged";
}

}  // namespace
}  // namespace orvalis::test
