#pragma once
// One stream of the source reader: its native and current media types, and the read of one
// sample, either a compressed packet (current type = native type) or a decoded and converted
// frame. The video and audio streams differ only in their types and their conversion.

#include "video/media/attributes.h"
#include "video/media/ffmpeg_ptr.h"
#include "video/media/reader_buffer_pool.h"
#include "video/media/reader_demuxer.h"
#include "video/media/sample.h"

#include <cstdint>

namespace orvalis::media {

class ReaderStream {
public:
    ReaderStream(Demuxer &demuxer, int index, bool frameThreads);
    virtual ~ReaderStream() = default;
    ReaderStream(const ReaderStream &) = delete;
    ReaderStream &operator=(const ReaderStream &) = delete;

    int index() const { return index_; }
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    // Copies for the caller.
    HRESULT nativeType(MediaType **type) const { return copyType(native_.Get(), type); }
    HRESULT currentType(MediaType **type) const { return copyType(current_.Get(), type); }
    // Validates the request and makes it the current type; the stream is untouched on failure.
    HRESULT setCurrentType(MediaType *requested);

    // One sample: S_OK with a sample, or S_OK with MF_SOURCE_READERF_ENDOFSTREAM in *flags and no
    // sample, or a failure status. *flags and *timestamp are always written.
    HRESULT read(uint32_t *flags, int64_t *timestamp, Sample **sample);
    // Forgets queued packets and everything buffered in the decoder (after a seek or a flush).
    void flush();

protected:
    // Builds the current type for a request, or fails with MF_E_INVALIDMEDIATYPE. *decoded tells
    // whether samples of that type come out of the decoder.
    virtual HRESULT buildCurrentType(MediaType *requested, MediaType *current, bool *decoded) = 0;
    virtual void configureDecoder(AVCodecContext * /*context*/) {}
    // Turns a decoded frame into a sample; may give no sample (S_OK, *sample null) while buffering.
    virtual HRESULT convert(AVFrame *frame, Sample **sample) = 0;
    // At the end of the data: what the conversion still holds, or no sample.
    virtual HRESULT drain(Sample **sample)
    {
        *sample = nullptr;
        return S_OK;
    }
    virtual void resetConversion() {}
    // Duration in 100 ns of a frame that carries none, or 0.
    virtual int64_t fallbackFrameDuration() const { return 0; }

    static HRESULT copyType(MediaType *from, MediaType **to);
    // The frame's time and duration in 100 ns; a frame without a time stamp follows the one before.
    void frameTiming(const AVFrame *frame, int64_t *time, int64_t *duration);
    // A sample with one buffer of length bytes (plus slack beyond the current length), locked.
    static HRESULT makeSample(uint32_t length, uint32_t slack, Sample **sample, uint8_t **data,
                              MediaBuffer **buffer);
    // The same for frames of a fixed size, with buffers that are reused once released.
    HRESULT makeFrameSample(uint32_t length, uint32_t slack, Sample **sample, uint8_t **data,
                            MediaBuffer **buffer);

    AVStream *stream_;
    ComPtr<MediaType> native_;
    ComPtr<MediaType> current_;

private:
    HRESULT openDecoder();
    HRESULT readPacket(uint32_t *flags, int64_t *timestamp, Sample **sample);
    HRESULT readDecoded(uint32_t *flags, int64_t *timestamp, Sample **sample);

    Demuxer &demuxer_;
    int index_;
    bool frameThreads_;
    bool selected_ = true;
    bool decoded_ = false;
    CodecContextPtr codec_;
    FramePtr frame_;
    bool inputEnded_ = false;
    bool ended_ = false;
    int64_t nextTime_ = 0;
    std::shared_ptr<BufferPool> framePool_ = BufferPool::make();
};

}  // namespace orvalis::media
