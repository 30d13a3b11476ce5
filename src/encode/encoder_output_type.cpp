#include "encode/encoder_output_type.h"

namespace orvalis {

using namespace media;

bool subtypeOfEncoderType(int32_t type, Format *subtype)
{
    switch (type) {
    case encoderH264:
        *subtype = Format::H264;
        return true;
    case encoderWmv1:
        *subtype = Format::Wmv1;
        return true;
    case encoderNv12:
        *subtype = Format::Nv12;
        return true;
    case encoderHevc:
    case encoderHevcMain10:
        *subtype = Format::Hevc;
        return true;
    default:
        return false;
    }
}

bool usesEncoder(int32_t type)
{
    return type == encoderH264 || type == encoderWmv1 || type == encoderHevc || type == encoderHevcMain10;
}

uint32_t profileOfEncoderType(int32_t type)
{
    switch (type) {
    case encoderH264:
        return 77;
    case encoderHevc:
        return 1;
    case encoderHevcMain10:
        return 2;
    default:
        return 0;
    }
}

uint32_t averageBitRate(uint32_t numerator, uint32_t denominator, uint32_t width, uint32_t height)
{
    const float rate = static_cast<float>(numerator) / static_cast<float>(denominator);
    const float pixels = static_cast<float>(width * height);
    const float bitRate = rate * pixels * 0.25f;
    // A camera file may claim thousands of frames a second; the count then stops at what the
    // 32-bit attribute holds instead of wrapping.
    if (!(bitRate < 4294967296.0f))
        return UINT32_MAX;
    return static_cast<uint32_t>(bitRate);
}

uint32_t hevcAverageBitRate(uint32_t numerator, uint32_t denominator, uint32_t width, uint32_t height)
{
    const uint32_t h264 = averageBitRate(numerator, denominator, width, height);
    return h264 == UINT32_MAX ? UINT32_MAX : h264 / 2;
}

int64_t frameDurationOf(uint32_t numerator, uint32_t denominator)
{
    const float rate = static_cast<float>(numerator) / static_cast<float>(denominator);
    return static_cast<int64_t>(10'000'000.0f / rate);
}

HRESULT makeRealTimeParameters(ComPtr<Attributes> *parameters)
{
    HRESULT status = MFCreateAttributes(parameters->ReleaseAndGetAddressOf(), 5);
    if (SUCCEEDED(status))
        status = (*parameters)->SetUINT32(Key::RealTime, 0xFFFFFFFF);
    if (SUCCEEDED(status))
        status = (*parameters)->SetUINT32(Key::LowLatency, 0xFFFFFFFF);
    return status;
}

HRESULT makeOutputType(Format subtype, uint32_t width, uint32_t height, uint32_t numerator, uint32_t denominator,
                       ComPtr<MediaType> *type, uint32_t hevcProfile)
{
    const bool hevc = subtype == Format::Hevc;
    ComPtr<MediaType> made;
    HRESULT status = MFCreateMediaType(made.ReleaseAndGetAddressOf());
    MediaType *t = made.Get();
    if (SUCCEEDED(status))
        status = t->SetFormat(Key::MajorType, Format::Video);
    if (SUCCEEDED(status))
        status = t->SetFormat(Key::Subtype, subtype);
    if (SUCCEEDED(status) && subtype == Format::H264)
        status = t->SetUINT32(Key::Profile, 77);  // Main
    if (SUCCEEDED(status) && hevc)
        status = t->SetUINT32(Key::Profile, hevcProfile);
    if (SUCCEEDED(status) && (subtype == Format::H264 || hevc))
        status = t->SetUINT32(Key::AllSamplesIndependent, 0);
    if (SUCCEEDED(status) && (subtype == Format::H264 || hevc))
        status = t->SetUINT32(Key::FixedSizeSamples, 1);
    if (SUCCEEDED(status))
        status = t->SetUINT32(Key::AverageBitRate, hevc ? hevcAverageBitRate(numerator, denominator, width, height)
                                                      : averageBitRate(numerator, denominator, width, height));
    if (SUCCEEDED(status))
        status = MFSetAttributeSize(t, Key::FrameSize, width, height);
    if (SUCCEEDED(status))
        status = MFSetAttributeRatio(t, Key::FrameRate, numerator, denominator);
    if (SUCCEEDED(status))
        status = MFSetAttributeRatio(t, Key::PixelAspectRatio, 1, 1);
    if (SUCCEEDED(status))
        status = t->SetUINT32(Key::InterlaceMode, MFVideoInterlace_Progressive);
    if (SUCCEEDED(status))
        *type = std::move(made);
    return status;
}

}  // namespace orvalis
