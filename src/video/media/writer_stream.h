#pragma once
// One stream of the sink writer: it turns the caller's samples of its input type into packets of
// its output type. Which kind of stream serves a pair of types is decided once, when the input
// type is set; the per-sample path has no format branches.

#include "video/media/attributes.h"
#include "video/media/sample.h"
#include "video/media/time_units.h"
#include "video/media/writer_muxer.h"

#include <memory>

namespace orvalis::media {

// A written sample's time and bytes, locked for as long as the view lives.
class LockedSample {
public:
    LockedSample() = default;
    LockedSample(const LockedSample &) = delete;
    LockedSample &operator=(const LockedSample &) = delete;
    ~LockedSample()
    {
        if (bytes_)
            buffer_->Unlock();
    }
    // The sample's time, then its bytes as one contiguous locked buffer.
    HRESULT open(Sample *sample)
    {
        if (HRESULT status = sample->GetSampleTime(&time_); FAILED(status))
            return status;
        if (HRESULT status = bufferOf(sample, &buffer_); FAILED(status))
            return status;
        return buffer_->Lock(&bytes_, nullptr, &length_);
    }
    int64_t time() const { return time_; }
    uint8_t *bytes() const { return bytes_; }
    uint32_t length() const { return length_; }

private:
    ComPtr<MediaBuffer> buffer_;
    uint8_t *bytes_ = nullptr;
    uint32_t length_ = 0;
    int64_t time_ = 0;
};

class WriterStream {
public:
    virtual ~WriterStream() = default;
    // Adds the container stream with its codec parameters; before the header.
    virtual HRESULT addTo(Muxer &muxer) = 0;
    // MF_E_WRITE_FAILED when the encoder or the file failed (the file is then broken); any other
    // failure refuses only this sample.
    virtual HRESULT write(Sample *sample, Muxer &muxer) = 0;
    // Writes what the encoder still holds; at the end of writing.
    virtual HRESULT drain(Muxer &muxer) = 0;
};

// Whether the writer can produce target in this container (AddStream).
HRESULT checkTargetType(MediaType *target, const Muxer &muxer);
// The stream that writes input samples as target (SetInputMediaType); MF_E_INVALIDMEDIATYPE for
// a pair of types the writer does not convert.
HRESULT makeWriterStream(MediaType *target, MediaType *input, Attributes *encodingParameters,
                         const Muxer &muxer, std::unique_ptr<WriterStream> *stream);

}  // namespace orvalis::media
