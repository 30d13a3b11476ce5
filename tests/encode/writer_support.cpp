#include "writer_support.h"

#include "media_files.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvalis::test {

using namespace media;

ComPtr<MediaType> videoType(Format subtype, int width, int height, uint32_t bitRate)
{
    ComPtr<MediaType> type;
    EXPECT_EQ(MFCreateMediaType(type.ReleaseAndGetAddressOf()), S_OK);
    type->SetFormat(Key::MajorType, Format::Video);
    type->SetFormat(Key::Subtype, subtype);
    if (subtype == Format::H264)
        type->SetUINT32(Key::Profile, 77);
    if (bitRate)
        type->SetUINT32(Key::AverageBitRate, bitRate);
    MFSetAttributeSize(type.Get(), Key::FrameSize, width, height);
    MFSetAttributeRatio(type.Get(), Key::FrameRate, 30, 1);
    MFSetAttributeRatio(type.Get(), Key::PixelAspectRatio, 1, 1);
    type->SetUINT32(Key::InterlaceMode, MFVideoInterlace_Progressive);
    return type;
}

ComPtr<Attributes> realTimeParameters()
{
    ComPtr<Attributes> parameters;
    EXPECT_EQ(MFCreateAttributes(parameters.ReleaseAndGetAddressOf(), 2), S_OK);
    parameters->SetUINT32(Key::RealTime, 0xFFFFFFFF);
    parameters->SetUINT32(Key::LowLatency, 0xFFFFFFFF);
    return parameters;
}

ComPtr<Sample> frameSample(const std::vector<uint8_t> &bytes, int64_t time, int64_t duration)
{
    ComPtr<Sample> sample;
    ComPtr<MediaBuffer> buffer;
    EXPECT_EQ(MFCreateSample(sample.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(MFCreateMemoryBuffer(static_cast<uint32_t>(bytes.size()), buffer.ReleaseAndGetAddressOf()), S_OK);
    uint8_t *data = nullptr;
    buffer->Lock(&data, nullptr, nullptr);
    std::memcpy(data, bytes.data(), bytes.size());
    buffer->Unlock();
    buffer->SetCurrentLength(static_cast<uint32_t>(bytes.size()));
    sample->setBuffer(buffer);
    sample->SetSampleTime(time);
    sample->SetSampleDuration(duration);
    return sample;
}

SinkWriterPtr makeWriter(const std::string &path, const Format *container, FinalizeCallback *callback, HRESULT *status)
{
    WriterOptions options;
    if (container)
        options.container = *container;
    options.callback = callback;
    SinkWriterPtr writer;
    *status = openSinkWriter(widePath(path).c_str(), options, &writer);
    return writer;
}

HRESULT addVideo(SinkWriter *writer, Format subtype, int width, int height, uint32_t bitRate)
{
    uint32_t index = 99;
    auto output = videoType(subtype, width, height, bitRate);
    auto input = videoType(Format::Rgb32, width, height, 0);
    if (HRESULT status = writer->addStream(output.Get(), &index); FAILED(status))
        return status;
    EXPECT_EQ(index, 0u);
    return writer->setInputType(index, input.Get(), realTimeParameters().Get());
}

ComPtr<MediaType> audioType(Format subtype, int sampleRate, int channels, uint32_t bytesPerSecond)
{
    ComPtr<MediaType> type;
    EXPECT_EQ(MFCreateMediaType(type.ReleaseAndGetAddressOf()), S_OK);
    type->SetFormat(Key::MajorType, Format::Audio);
    type->SetFormat(Key::Subtype, subtype);
    type->SetUINT32(Key::AudioSampleRate, static_cast<uint32_t>(sampleRate));
    type->SetUINT32(Key::AudioChannels, static_cast<uint32_t>(channels));
    type->SetUINT32(Key::AudioBitsPerSample, 16);
    type->SetUINT32(Key::AudioBytesPerSecond,
                    bytesPerSecond ? bytesPerSecond : static_cast<uint32_t>(2 * channels * sampleRate));
    return type;
}

}  // namespace orvalis::test
