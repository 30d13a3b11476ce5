#pragma once
// The sink writer: writes video (and audio) samples to a file with libavformat, encoding them with
// libavcodec. Container from MF_TRANSCODE_CONTAINERTYPE (AVI, ASF) or else from the file name.
// Video input RGB32 (BGRA, bottom row first) is converted with libswscale to what the encoder takes;
// H.264 uses the encoder chosen by local registration (libx264 where present, Main profile at
// MF_MT_AVG_BITRATE), WMV1 FFmpeg's wmv1, NV12 is stored uncompressed. Audio: AAC, Windows Media
// Audio 8 (wmav2), PCM; a stream whose input type equals its output type is copied as it comes.
// With MF_SINK_WRITER_ASYNC_CALLBACK set, Finalize returns at once and a worker calls OnFinalize.

#include "video/media/attributes.h"
#include "video/media/sample.h"

#include <cstdint>

namespace orvalis::media {

struct IMFSinkWriterCallback : IUnknown {
    static constexpr GUID IID = IID_IMFSinkWriterCallback;
    virtual HRESULT OnFinalize(HRESULT status) = 0;
    virtual HRESULT OnMarker(uint32_t streamIndex, void *context) = 0;
};

struct IMFSinkWriter : IUnknown {
    static constexpr GUID IID = IID_IMFSinkWriter;
    // The output type of a new stream; the first stream added is 0.
    virtual HRESULT AddStream(IMFMediaType *targetType, uint32_t *streamIndex) = 0;
    // What the caller will write to the stream; encodingParameters may be null.
    virtual HRESULT SetInputMediaType(uint32_t streamIndex, IMFMediaType *inputType,
                                      IMFAttributes *encodingParameters) = 0;
    virtual HRESULT BeginWriting() = 0;
    virtual HRESULT WriteSample(uint32_t streamIndex, Sample *sample) = 0;
    virtual HRESULT Flush(uint32_t streamIndex) = 0;
    virtual HRESULT Finalize() = 0;
};

// byteStream must be null (files only); attributes may be null.
HRESULT MFCreateSinkWriterFromURL(const char16_t *url, void *byteStream, IMFAttributes *attributes,
                                  IMFSinkWriter **writer);

namespace testing {
// Sink writers alive in the process, for leak checks.
int liveSinkWriters();
}  // namespace testing

}  // namespace orvalis::media
