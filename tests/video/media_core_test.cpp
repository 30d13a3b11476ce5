// The media layer's building blocks: attribute stores, samples, property values, start-up, UTF-16.

#include "video/media/attributes.h"
#include "video/media/sample.h"
#include "video/media/startup.h"
#include "video/media/utf.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvalis::media {
namespace {

ComPtr<MediaType> newType()
{
    ComPtr<MediaType> type;
    EXPECT_EQ(MFCreateMediaType(type.ReleaseAndGetAddressOf()), S_OK);
    return type;
}

TEST(MediaAttributes, TypedValuesRoundTripAndMismatchesFail)
{
    auto type = newType();
    ASSERT_EQ(type->SetFormat(Key::MajorType, Format::Video), S_OK);
    ASSERT_EQ(MFSetAttributeSize(type.Get(), Key::FrameSize, 1920, 1080), S_OK);
    ASSERT_EQ(type->SetUINT32(Key::InterlaceMode, MFVideoInterlace_Progressive), S_OK);

    Format major{};
    EXPECT_EQ(type->GetMajorType(&major), S_OK);
    EXPECT_EQ(major, Format::Video);
    uint64_t packed = 0;
    EXPECT_EQ(type->GetUINT64(Key::FrameSize, &packed), S_OK);
    EXPECT_EQ(packed, (uint64_t{1920} << 32) | 1080) << "width in the upper half";
    uint32_t value = 0;
    EXPECT_EQ(type->GetUINT32(Key::FrameSize, &value), MF_E_INVALIDTYPE);
    EXPECT_EQ(type->GetUINT32(Key::FrameRate, &value), MF_E_ATTRIBUTENOTFOUND);
    EXPECT_NE(MF_E_INVALIDTYPE, MF_E_ATTRIBUTENOTFOUND);
}

TEST(MediaAttributes, CopyAllItemsReplacesTheDestination)
{
    auto from = newType();
    auto to = newType();
    const uint8_t config[] = {0x12, 0x10};
    from->SetBlob(Key::CodecConfig, config, sizeof config);
    from->SetDouble(Key::FrameRate, 29.97);
    to->SetUINT32(Key::AverageBitRate, 5);
    ASSERT_EQ(from->CopyAllItems(to.Get()), S_OK);

    uint32_t count = 0, size = 0;
    to->GetCount(&count);
    EXPECT_EQ(count, 2u);
    uint8_t blob[2] = {};
    EXPECT_EQ(to->GetBlob(Key::CodecConfig, blob, 1, &size), MF_E_BUFFERTOOSMALL);
    EXPECT_EQ(to->GetBlob(Key::CodecConfig, blob, 2, &size), S_OK);
    EXPECT_EQ(std::memcmp(blob, config, 2), 0);
    double rate = 0;
    EXPECT_EQ(to->GetDouble(Key::FrameRate, &rate), S_OK);
    EXPECT_EQ(rate, 29.97);
    EXPECT_EQ(to->GetUINT32(Key::AverageBitRate, nullptr), E_POINTER);
    EXPECT_EQ(to->GetUINT32(Key::AverageBitRate, &count), MF_E_ATTRIBUTENOTFOUND) << "replaced, not merged";
}

TEST(MediaSample, TimesAndBuffer)
{
    ComPtr<Sample> sample;
    ASSERT_EQ(MFCreateSample(sample.ReleaseAndGetAddressOf()), S_OK);
    int64_t time = 0;
    EXPECT_EQ(sample->GetSampleTime(&time), MF_E_NO_SAMPLE_TIMESTAMP);
    EXPECT_EQ(sample->GetSampleDuration(&time), MF_E_NO_SAMPLE_DURATION);
    ComPtr<MediaBuffer> buffer;
    EXPECT_EQ(bufferOf(sample.Get(), &buffer), E_UNEXPECTED) << "no buffer yet";
    sample->SetSampleTime(-5);
    EXPECT_EQ(sample->GetSampleTime(&time), S_OK);
    EXPECT_EQ(time, -5);
    EXPECT_FALSE(sample->keyFrame());

    ComPtr<MediaBuffer> part;
    ASSERT_EQ(MFCreateMemoryBuffer(3, part.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(part->SetCurrentLength(4), E_INVALIDARG) << "beyond the maximum length";
    EXPECT_EQ(part->SetCurrentLength(2), S_OK);
    sample->setBuffer(part);
    ASSERT_EQ(bufferOf(sample.Get(), &buffer), S_OK);
    EXPECT_EQ(buffer.Get(), part.Get());
    uint32_t length = 0;
    buffer->GetCurrentLength(&length);
    EXPECT_EQ(length, 2u);
}

TEST(MediaStartup, CountsStartsAndStops)
{
    const bool before = mediaPlatformStarted();
    EXPECT_EQ(startMediaPlatform(), S_OK);
    EXPECT_EQ(startMediaPlatform(), S_OK);
    stopMediaPlatform();
    EXPECT_TRUE(mediaPlatformStarted()) << "one start-up still stands";
    stopMediaPlatform();
    EXPECT_EQ(mediaPlatformStarted(), before);
}

TEST(MediaUtf, PathsConvertAndUnpairedSurrogatesFail)
{
    std::string out;
    EXPECT_TRUE(utf16ToUtf8(u"/tmp/caf\u00e9/\U0001F3A5.mp4", &out));
    EXPECT_EQ(out, "/tmp/caf\xc3\xa9/\xf0\x9f\x8e\xa5.mp4");
    EXPECT_EQ(utf8ToUtf16(out), u"/tmp/caf\u00e9/\U0001F3A5.mp4");
    const char16_t lone[] = {u'a', char16_t(0xD800), u'b', 0};
    out = "unchanged";
    EXPECT_FALSE(utf16ToUtf8(lone, &out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(utf16ToUtf8Lossy(lone), "a\xef\xbf\xbd" "b");
    EXPECT_FALSE(utf16ToUtf8(nullptr, &out));
}

}  // namespace
}  // namespace orvalis::media
