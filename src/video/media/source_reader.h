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
// Synchronous mode: readSample blocks and returns the sample. Asynchronous mode (options with a
// callback): readSample returns at once and a worker thread of the reader calls onReadSample. The
// reader does not own its callback: the one who opens the reader keeps the callback alive until
// the reader is destroyed, which joins the worker. A refused request returns a failure and no
// callback follows. After delivering a sample the worker decodes the stream's next one ahead, so
// decoding overlaps the caller's work; seeking, flushing or changing a stream's type or selection
// drops it.

#include "video/media/attributes.h"
#include "video/media/sample.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace orvalis::media {

// Bits of characteristics().
constexpr uint32_t MFMEDIASOURCE_CAN_SEEK = 0x2;
constexpr uint32_t MFMEDIASOURCE_CAN_PAUSE = 0x4;
constexpr uint32_t MFMEDIASOURCE_HAS_SLOW_SEEK = 0x8;

// Completions of an asynchronous reader, on its worker thread.
class ReadCallback {
public:
    virtual void onReadSample(HRESULT status, uint32_t streamIndex, uint32_t streamFlags, int64_t timestamp,
                              Sample *sample) = 0;
    virtual void onFlush(uint32_t /*streamIndex*/) {}

protected:
    ~ReadCallback() = default;
};

struct ReaderOptions {
    ReadCallback *callback = nullptr;  // set: reads are asynchronous
    bool frameThreads = false;         // FFmpeg frame threading for the video decoder
    uint32_t videoTrack = 0;           // which of the file's video streams is the first (0 = the file's first)
    bool upright = false;              // video frames turned by the file's display rotation
};

class SourceReader {
public:
    virtual ~SourceReader() = default;
    // stream: MF_SOURCE_READER_FIRST_VIDEO_STREAM, MF_SOURCE_READER_FIRST_AUDIO_STREAM, a stream
    // index, or (for selection) MF_SOURCE_READER_ALL_STREAMS. MF_E_INVALIDSTREAMNUMBER when absent.
    virtual HRESULT streamSelected(uint32_t stream, bool *selected) = 0;
    virtual HRESULT selectStream(uint32_t stream, bool selected) = 0;
    // The stream's one native type.
    virtual HRESULT nativeType(uint32_t stream, MediaType **type) = 0;
    // The type samples are delivered in: the native type until setCurrentType converts it.
    virtual HRESULT currentType(uint32_t stream, MediaType **type) = 0;
    // Asks for conversion: video Format::Nv12 / Format::Rgb32; audio Format::Pcm
    // with optional Key::AudioChannels and Key::AudioSampleRate (else native).
    virtual HRESULT setCurrentType(uint32_t stream, MediaType *type) = 0;
    // Positions every selected stream on the key frame at or before time (100 ns).
    virtual HRESULT seek(int64_t time) = 0;
    // Synchronous: all out-parameters optional; sample is null at end of stream (flag 0x2).
    // Asynchronous: out-parameters must be null; the result comes through onReadSample.
    virtual HRESULT readSample(uint32_t stream, uint32_t *actualStreamIndex, uint32_t *streamFlags,
                               int64_t *timestamp, Sample **sample) = 0;
    virtual HRESULT flush(uint32_t stream) = 0;
    // The file's length in 100 ns, none when the file gives none.
    virtual std::optional<int64_t> duration() = 0;
    // What the file allows: MFMEDIASOURCE_ bits.
    virtual uint32_t characteristics() = 0;
};

using SourceReaderPtr = std::unique_ptr<SourceReader>;

// Opens the file at url (UTF-16) into *reader. E_POINTER without a url, MF_E_NOT_STARTED before
// the platform start-up, E_INVALID_PATH, or what the demuxer says of the file.
HRESULT openSourceReader(const char16_t *url, const ReaderOptions &options, SourceReaderPtr *reader);

namespace testing {
// While set, asking an audio stream for a rate or channel count other than its own fails with
// MF_E_INVALIDMEDIATYPE, as on a platform without a resampler.
void setAudioResamplingRefused(bool refused);
}  // namespace testing

}  // namespace orvalis::media
