#pragma once
// Identifiers of attribute keys, media types, interfaces and container kinds. They carry the
// names the engine uses; the values are this layer's own.

#include <cstdint>

namespace orvalis::media {

struct GUID {
    uint32_t value = 0;
    constexpr bool operator==(const GUID &other) const { return value == other.value; }
    constexpr bool operator!=(const GUID &other) const { return value != other.value; }
    constexpr bool operator<(const GUID &other) const { return value < other.value; }
};
using REFGUID = const GUID &;

constexpr GUID GUID_NULL{0};

// Keys of attribute stores: what media types and encoding parameters hold.
enum class Key : uint16_t {
    MajorType,              // GUID: MFMediaType_*
    Subtype,                // GUID: MFVideoFormat_* / MFAudioFormat_*
    FrameSize,              // UINT64: width << 32 | height
    FrameRate,              // UINT64: numerator << 32 | denominator
    PixelAspectRatio,       // UINT64
    InterlaceMode,          // UINT32, MFVideoInterlace_Progressive
    AllSamplesIndependent,  // UINT32
    FixedSizeSamples,       // UINT32
    Compressed,             // UINT32
    AverageBitRate,         // UINT32, bits per second
    Profile,                // UINT32, 77 = H.264 Main
    DefaultStride,          // UINT32, bytes per row
    AudioChannels,          // UINT32
    AudioSampleRate,        // UINT32, Hz
    AudioBytesPerSecond,    // UINT32
    AudioBlockAlignment,    // UINT32
    AudioBitsPerSample,     // UINT32
    AudioPreferWaveFormat,  // UINT32
    Rotation,               // UINT32: clockwise degrees the display turns frames
    CodecConfig,            // blob: the codec configuration (extradata)
    // Colour of a video type, as FFmpeg numbers it (UINT32 of AVColorSpace, AVColorRange,
    // AVColorTransferCharacteristic, AVColorPrimaries) and its coded bits per sample.
    YuvMatrix,
    Range,
    Transfer,
    Primaries,
    BitDepth,
    // Encoding parameters.
    RealTime,     // UINT32
    LowLatency,   // UINT32
    Quality,      // UINT32: constant quality (CRF)
    Preset,       // blob: the encoder's preset name, UTF-8
    GopSize,      // UINT32: frames between key frames
    BFrames,      // UINT32 1: B-frames allowed, 0: none
};

// Container kinds.
constexpr GUID MFTranscodeContainerType_AVI{0x0300};
constexpr GUID MFTranscodeContainerType_ASF{0x0301};
constexpr GUID MFTranscodeContainerType_MPEG4{0x0302};

// Major types.
constexpr GUID MFMediaType_Video{0x0400};
constexpr GUID MFMediaType_Audio{0x0401};

// Video subtypes. A native type whose codec has no name here gets MFVideoFormat_Other.
constexpr GUID MFVideoFormat_NV12{0x0500};
constexpr GUID MFVideoFormat_RGB32{0x0501};  // BGRA bytes, bottom row first
constexpr GUID MFVideoFormat_H264{0x0502};
constexpr GUID MFVideoFormat_WMV1{0x0503};
constexpr GUID MFVideoFormat_HEVC{0x0504};
constexpr GUID MFVideoFormat_Other{0x05FF};

// Audio subtypes.
constexpr GUID MFAudioFormat_PCM{0x0600};  // signed 16-bit little-endian, interleaved
constexpr GUID MFAudioFormat_AAC{0x0601};
constexpr GUID MFAudioFormat_WMAudioV8{0x0602};
constexpr GUID MFAudioFormat_Other{0x06FF};

// Plain numbers of the interface.
constexpr uint32_t MFVideoInterlace_Progressive = 2;
constexpr uint32_t MF_VERSION = 0x20070;
constexpr uint32_t MFSTARTUP_FULL = 0;
constexpr uint32_t COINIT_APARTMENTTHREADED = 0x2;
constexpr uint32_t COINIT_DISABLE_OLE1DDE = 0x4;

// Stream addresses of the source reader.
constexpr uint32_t MF_SOURCE_READER_FIRST_VIDEO_STREAM = 0xFFFFFFFC;
constexpr uint32_t MF_SOURCE_READER_FIRST_AUDIO_STREAM = 0xFFFFFFFD;
constexpr uint32_t MF_SOURCE_READER_ALL_STREAMS = 0xFFFFFFFE;

// Stream flags of readSample.
constexpr uint32_t MF_SOURCE_READERF_ERROR = 0x1;
constexpr uint32_t MF_SOURCE_READERF_ENDOFSTREAM = 0x2;
constexpr uint32_t MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED = 0x20;
constexpr uint32_t MF_SOURCE_READERF_STREAMTICK = 0x100;

}  // namespace orvalis::media
