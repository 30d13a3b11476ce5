#pragma once
// Identifiers of the media layer: formats (media types and container kinds), attribute keys,
// stream addresses and flags.

#include <cstdint>

namespace orvalis::media {

// What a media type or a container is: major types, subtypes and container kinds.
enum class Format : uint16_t {
    None,
    // Major types.
    Video,
    Audio,
    // Video subtypes. A native type whose codec has no name here is OtherVideo.
    Nv12,
    Rgb32,  // BGRA bytes, bottom row first
    H264,
    Wmv1,
    Hevc,
    OtherVideo,
    // Audio subtypes.
    Pcm,  // signed 16-bit little-endian, interleaved
    Aac,
    WmAudioV8,
    OtherAudio,
    // Container kinds.
    Avi,
    Asf,
    Mp4,
};

// Keys of attribute stores: what media types and encoding parameters hold.
enum class Key : uint16_t {
    MajorType,              // Format: Video or Audio
    Subtype,                // Format: a video or audio subtype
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

// Plain numbers.
constexpr uint32_t MFVideoInterlace_Progressive = 2;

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
