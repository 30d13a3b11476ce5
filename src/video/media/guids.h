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

// Media type attributes.
constexpr GUID MF_MT_MAJOR_TYPE{0x0100};
constexpr GUID MF_MT_SUBTYPE{0x0101};
constexpr GUID MF_MT_FRAME_SIZE{0x0102};          // UINT64: width << 32 | height
constexpr GUID MF_MT_FRAME_RATE{0x0103};          // UINT64: numerator << 32 | denominator
constexpr GUID MF_MT_PIXEL_ASPECT_RATIO{0x0104};  // UINT64
constexpr GUID MF_MT_INTERLACE_MODE{0x0105};      // UINT32, MFVideoInterlace_Progressive
constexpr GUID MF_MT_ALL_SAMPLES_INDEPENDENT{0x0106};
constexpr GUID MF_MT_FIXED_SIZE_SAMPLES{0x0107};
constexpr GUID MF_MT_COMPRESSED{0x0108};
constexpr GUID MF_MT_AVG_BITRATE{0x0109};         // UINT32, bits per second
constexpr GUID MF_MT_MPEG2_PROFILE{0x010A};       // UINT32, 77 = H.264 Main
constexpr GUID MF_MT_DEFAULT_STRIDE{0x010B};
constexpr GUID MF_MT_AUDIO_NUM_CHANNELS{0x0120};
constexpr GUID MF_MT_AUDIO_SAMPLES_PER_SECOND{0x0121};
constexpr GUID MF_MT_AUDIO_AVG_BYTES_PER_SECOND{0x0122};
constexpr GUID MF_MT_AUDIO_BLOCK_ALIGNMENT{0x0123};
constexpr GUID MF_MT_AUDIO_BITS_PER_SAMPLE{0x0124};
constexpr GUID MF_MT_AUDIO_PREFER_WAVEFORMATEX{0x0125};
constexpr GUID MF_MT_VIDEO_ROTATION{0x0127};      // UINT32: clockwise degrees the display turns frames
constexpr GUID MF_MT_USER_DATA{0x0126};           // blob: the codec configuration (extradata)
// Colour of a video type, as FFmpeg numbers it (UINT32 of AVColorSpace, AVColorRange,
// AVColorTransferCharacteristic, AVColorPrimaries) and its coded bits per sample.
constexpr GUID MF_MT_YUV_MATRIX{0x0128};
constexpr GUID MF_MT_VIDEO_NOMINAL_RANGE{0x0129};
constexpr GUID MF_MT_TRANSFER_FUNCTION{0x012A};
constexpr GUID MF_MT_VIDEO_PRIMARIES{0x012B};
constexpr GUID MF_MT_VIDEO_BITS{0x012C};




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


// Encoding parameters.
constexpr GUID CODECAPI_AVEncCommonRealTime{0x0800};
constexpr GUID CODECAPI_AVEncCommonLowLatency{0x0801};
constexpr GUID CODECAPI_AVEncCommonQuality{0x0802};    // UINT32: constant quality (CRF)
constexpr GUID CODECAPI_AVEncCommonPreset{0x0803};     // blob: the encoder's preset name, UTF-8
constexpr GUID CODECAPI_AVEncMPVGOPSize{0x0804};       // UINT32: frames between key frames
constexpr GUID CODECAPI_AVEncMPVDefaultBPictureCount{0x0805};  // UINT32 1: B-frames allowed, 0: none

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

// Stream flags of ReadSample.
constexpr uint32_t MF_SOURCE_READERF_ERROR = 0x1;
constexpr uint32_t MF_SOURCE_READERF_ENDOFSTREAM = 0x2;
constexpr uint32_t MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED = 0x20;
constexpr uint32_t MF_SOURCE_READERF_STREAMTICK = 0x100;

}  // namespace orvalis::media
