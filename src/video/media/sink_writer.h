#pragma once
// The sink writer: writes video (and audio) samples to a file with libavformat, encoding them with
// libavcodec. Container from the options (AVI, ASF) or else from the file name.
// Video input RGB32 (BGRA, bottom row first) is converted with libswscale to what the encoder takes;
// H.264 uses the encoder chosen by local registration (libx264 where present, Main profile at
// Key::AverageBitRate), WMV1 FFmpeg's wmv1, NV12 is stored uncompressed. Audio: AAC, Windows Media
// Audio 8 (wmav2), PCM; a stream whose input type equals its output type is copied as it comes.
// With a finalize callback, finalize returns at once and a worker calls onFinalize.

#include "video/media/attributes.h"
#include "video/media/sample.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace orvalis::media {

// Hears the result of an asynchronous finalize, on the writer's worker thread.
class FinalizeCallback {
public:
    virtual void onFinalize(HRESULT status) = 0;

protected:
    ~FinalizeCallback() = default;
};

struct WriterOptions {
    // Set: finalize returns at once and the worker calls onFinalize. The writer does not own it:
    // the one who opens the writer keeps it alive until the writer is destroyed.
    FinalizeCallback *callback = nullptr;
    // Format::Avi or Format::Asf; none: from the file name.
    std::optional<Format> container;
};

class SinkWriter {
public:
    virtual ~SinkWriter() = default;
    // The output type of a new stream; the first stream added is 0.
    virtual HRESULT addStream(MediaType *targetType, uint32_t *streamIndex) = 0;
    // What the caller will write to the stream; encodingParameters may be null.
    virtual HRESULT setInputType(uint32_t streamIndex, MediaType *inputType, Attributes *encodingParameters) = 0;
    virtual HRESULT beginWriting() = 0;
    virtual HRESULT writeSample(uint32_t streamIndex, Sample *sample) = 0;
    virtual HRESULT flush(uint32_t streamIndex) = 0;
    virtual HRESULT finalize() = 0;
};

using SinkWriterPtr = std::unique_ptr<SinkWriter>;

// Opens a writer of the file at url (UTF-16) into *writer. E_POINTER without a url,
// MF_E_NOT_STARTED before the platform start-up, E_INVALID_PATH, MF_E_UNSUPPORTED_BYTESTREAM_TYPE
// for a container that cannot be had, or what the muxer says of the file.
HRESULT openSinkWriter(const char16_t *url, const WriterOptions &options, SinkWriterPtr *writer);

namespace testing {
// Sink writers alive in the process, for leak checks.
int liveSinkWriters();
}  // namespace testing

}  // namespace orvalis::media
