#pragma once
// The source reader: opens a media file with libavformat and delivers samples of its first video
// and first audio stream, decoded and converted to the current type that the caller sets
// (video: NV12 or RGB32; audio: 16-bit PCM at a given rate and channel count), or compressed
// when a stream is left at its native type.
//
// Video samples are one contiguous buffer: NV12 is the Y plane then the interleaved UV plane, top
// row first, no padding (for an odd width or height the UV plane holds (width / 2) x (height / 2)
// pairs and the buffer is width x height x 1.5 bytes rounded up); RGB32 is BGRA, 4 bytes a pixel,
// bottom row first. Every frame is scaled to the current type's frame size. Times are 100-ns counts
// converted exactly from the stream's time base; a stream that starts late keeps its real times.
//
// Synchronous mode: ReadSample blocks and returns the sample. Asynchronous mode (attribute
// MF_SOURCE_READER_ASYNC_CALLBACK set to an IMFSourceReaderCallback): ReadSample returns at once
// and a worker thread of the reader calls OnReadSample; the reader holds its callback until it is
// released and joins its worker then. A refused request returns a failure and no callback follows.
// After delivering a sample the worker decodes the stream's next one ahead, so decoding overlaps
// the caller's work; seeking, flushing or changing a stream's type or selection drops it.

#include "video/media/attributes.h"
#include "video/media/sample.h"

#include <cstdint>
#include <optional>

namespace orvalis::media {

// GetNativeMediaType: a stream has one native type, index 0.
constexpr HRESULT MF_E_NO_MORE_TYPES = code(0xC00D36B9);

// Bits of MF_SOURCE_READER_MEDIASOURCE_CHARACTERISTICS.
constexpr uint32_t MFMEDIASOURCE_CAN_SEEK = 0x2;
constexpr uint32_t MFMEDIASOURCE_CAN_PAUSE = 0x4;
constexpr uint32_t MFMEDIASOURCE_HAS_SLOW_SEEK = 0x8;

struct IMFSourceReaderCallback : IUnknown {
    static constexpr GUID IID = IID_IMFSourceReaderCallback;
    virtual HRESULT OnReadSample(HRESULT status, uint32_t streamIndex, uint32_t streamFlags, int64_t timestamp,
                                 IMFSample *sample) = 0;
    virtual HRESULT OnFlush(uint32_t streamIndex) = 0;
    virtual HRESULT OnEvent(uint32_t streamIndex, IUnknown *event) = 0;
};

struct IMFSourceReader : IUnknown {
    static constexpr GUID IID = IID_IMFSourceReader;
    // stream: MF_SOURCE_READER_FIRST_VIDEO_STREAM, MF_SOURCE_READER_FIRST_AUDIO_STREAM, a stream
    // index, or (for selection) MF_SOURCE_READER_ALL_STREAMS. MF_E_INVALIDSTREAMNUMBER when absent.
    virtual HRESULT GetStreamSelection(uint32_t stream, bool *selected) = 0;
    virtual HRESULT SetStreamSelection(uint32_t stream, bool selected) = 0;
    // The stream's native type (index 0 only).
    virtual HRESULT GetNativeMediaType(uint32_t stream, uint32_t typeIndex, IMFMediaType **type) = 0;
    // The type samples are delivered in: the native type until SetCurrentMediaType converts it.
    virtual HRESULT GetCurrentMediaType(uint32_t stream, IMFMediaType **type) = 0;
    // Asks for conversion: video MFVideoFormat_NV12 / MFVideoFormat_RGB32; audio MFAudioFormat_PCM
    // with optional MF_MT_AUDIO_NUM_CHANNELS and MF_MT_AUDIO_SAMPLES_PER_SECOND (else native).
    virtual HRESULT SetCurrentMediaType(uint32_t stream, uint32_t *reserved, IMFMediaType *type) = 0;
    // Positions every selected stream on the key frame at or before time (100 ns).
    virtual HRESULT SetCurrentPosition(int64_t time) = 0;
    // Synchronous: all out-parameters optional; sample is null at end of stream (flag 0x2).
    // Asynchronous: out-parameters must be null; the result comes through OnReadSample.
    virtual HRESULT ReadSample(uint32_t stream, uint32_t controlFlags, uint32_t *actualStreamIndex,
                               uint32_t *streamFlags, int64_t *timestamp, IMFSample **sample) = 0;
    virtual HRESULT Flush(uint32_t stream) = 0;
    // The file's length in 100 ns, none when the file gives none.
    virtual std::optional<int64_t> duration() = 0;
    // What the file allows: MFMEDIASOURCE_ bits.
    virtual uint32_t characteristics() = 0;
};

// attributes may be null. Understood: MF_SOURCE_READER_ASYNC_CALLBACK,
// MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS (FFmpeg frame threading), MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING,
// MF_SOURCE_READER_DISABLE_DXVA (accepted, no effect).
HRESULT MFCreateSourceReaderFromURL(const char16_t *url, IMFAttributes *attributes, IMFSourceReader **reader);

namespace testing {
// While set, asking an audio stream for a rate or channel count other than its own fails with
// MF_E_INVALIDMEDIATYPE, as on a platform without a resampler.
void setAudioResamplingRefused(bool refused);
}  // namespace testing

}  // namespace orvalis::media
