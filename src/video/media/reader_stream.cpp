/*
 * Carries one stream from demuxer packets to timed samples, leaving type negotiation and frame
 * conversion to derived classes. setCurrentType decides whether read hands out packets as they are
 * or runs them through a decoder, which is opened for the first decoded type and then kept. Once a
 * read meets the end, later reads report it again until flush clears the state. The helpers at the
 * bottom return samples with their buffer locked, for the caller to fill and unlock.
 */
#include "video/media/reader_stream.h"

#include "video/media/media_ids.h"
#include "video/media/thread_budget.h"

#include <cstring>

extern "C" {
#include <libavutil/version.h>
}

namespace orvalis::media {
namespace {

// Decoder errors in a row before a read gives up on a damaged stream.
constexpr int maxDecodeErrors = 64;

// Counted in stream time base units; frameTiming replaces a value of zero or less with a fallback.
int64_t frameDurationField(const AVFrame *frame)
{
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    return frame->duration;
#else
    return frame->pkt_duration;
#endif
}

}  // namespace

ReaderStream::ReaderStream(Demuxer &demuxer, int index, bool frameThreads)
    : stream_(demuxer.format()->streams[index]), demuxer_(demuxer), index_(index), frameThreads_(frameThreads)
{
    demuxer_.setKept(index_, true);
}

void ReaderStream::setSelected(bool selected)
{
    selected_ = selected;
    // Deselecting also drops the packets already queued, so a stream selected again continues from
    // wherever the demuxer has got to.
    demuxer_.setKept(index_, selected);
}

HRESULT ReaderStream::copyType(MediaType *from, MediaType **to)
{
    if (!to)
        return E_POINTER;
    *to = nullptr;
    if (!from)
        return MF_E_INVALIDREQUEST;
    ComPtr<MediaType> copy;
    if (HRESULT status = MFCreateMediaType(copy.ReleaseAndGetAddressOf()); FAILED(status))
        return status;
    if (HRESULT status = from->CopyAllItems(copy.Get()); FAILED(status))
        return status;
    *to = copy.Detach();
    return S_OK;
}

HRESULT ReaderStream::setCurrentType(MediaType *requested)
{
    if (!requested)
        return E_POINTER;
    // The new type is built aside, and current_ and decoded_ change only after every step that can
    // fail, so a refused request leaves the old type in force.
    ComPtr<MediaType> current;
    if (HRESULT status = MFCreateMediaType(current.ReleaseAndGetAddressOf()); FAILED(status))
        return status;
    bool decoded = false;
    if (HRESULT status = buildCurrentType(requested, current.Get(), &decoded); FAILED(status))
        return status;
    if (decoded && !codec_) {
        if (HRESULT status = openDecoder(); FAILED(status))
            return status;
    }
    current_ = current;
    decoded_ = decoded;
    resetConversion();
    return S_OK;
}

HRESULT ReaderStream::openDecoder()
{
    const AVCodec *codec = avcodec_find_decoder(stream_->codecpar->codec_id);
    if (!codec)
        return MF_E_TOPO_CODEC_NOT_FOUND;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    if (!context || !frame)
        return E_OUTOFMEMORY;
    if (avcodec_parameters_to_context(context.get(), stream_->codecpar) < 0)
        return MF_E_INVALIDMEDIATYPE;
    context->pkt_timebase = stream_->time_base;
    if (frameThreads_) {
        // Hardware transforms stand for FFmpeg's frame threading: one thread per core for a
        // decoder alone, its part of the process's budget when many are open.
        context->thread_count = frameThreadsPerDecoder();
        context->thread_type = FF_THREAD_FRAME;
    } else {
        context->thread_count = 1;
    }
    // This has to precede avcodec_open2, since settings such as threading are fixed once the
    // decoder is open.
    configureDecoder(context.get());
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return MF_E_TOPO_CODEC_NOT_FOUND;
    // Stored only after a successful opening, so a non-null codec_ means a usable decoder to
    // setCurrentType and flush.
    codec_ = std::move(context);
    frame_ = std::move(frame);
    return S_OK;
}

HRESULT ReaderStream::read(uint32_t *flags, int64_t *timestamp, Sample **sample)
{
    *flags = 0;
    *timestamp = 0;
    *sample = nullptr;
    if (ended_) {
        *flags = MF_SOURCE_READERF_ENDOFSTREAM;
        return S_OK;
    }
    HRESULT status = decoded_ ? readDecoded(flags, timestamp, sample) : readPacket(flags, timestamp, sample);
    // A failure does not set ended_, so a later read tries again.
    if (FAILED(status))
        *flags = MF_SOURCE_READERF_ERROR;
    return status;
}

HRESULT ReaderStream::readPacket(uint32_t *flags, int64_t *timestamp, Sample **sample)
{
    PacketPtr packet = demuxer_.nextPacket(index_);
    if (!packet) {
        ended_ = true;
        *flags = MF_SOURCE_READERF_ENDOFSTREAM;
        return S_OK;
    }
    ComPtr<Sample> made;
    ComPtr<MediaBuffer> buffer;
    uint8_t *data = nullptr;
    uint32_t size = packet->size > 0 ? static_cast<uint32_t>(packet->size) : 0;
    if (HRESULT status = makeSample(size, 0, made.ReleaseAndGetAddressOf(), &data, buffer.ReleaseAndGetAddressOf());
        FAILED(status))
        return status;
    if (size > 0)
        std::memcpy(data, packet->data, size);
    buffer->Unlock();
    // The presentation stamp comes first, then the decoding stamp; a packet with neither starts
    // where the previous one ended. With a time base of 1/1000 and a file origin of 0, stamp 40
    // becomes 400000.
    int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    int64_t time = stamp != AV_NOPTS_VALUE ? demuxer_.fileTime(stamp, stream_->time_base) : nextTime_;
    made->SetSampleTime(time);
    if (packet->duration > 0) {
        int64_t duration = toHundredNs(packet->duration, stream_->time_base);
        made->SetSampleDuration(duration);
        nextTime_ = time + duration;
    } else {
        // With no duration known, a following packet without a stamp gets this same time.
        nextTime_ = time;
    }
    if (packet->flags & AV_PKT_FLAG_KEY)
        made->setKeyFrame(true);
    *timestamp = time;
    *sample = made.Detach();
    return S_OK;
}

HRESULT ReaderStream::readDecoded(uint32_t *flags, int64_t *timestamp, Sample **sample)
{
    int errors = 0;
    for (;;) {
        // Frames are taken out before more data goes in: a packet is sent only after the decoder
        // answers EAGAIN, when it is ready to accept one.
        int result = avcodec_receive_frame(codec_.get(), frame_.get());
        if (result == 0) {
            errors = 0;
            ComPtr<Sample> made;
            HRESULT status = convert(frame_.get(), made.ReleaseAndGetAddressOf());
            // The frame is reused for the next receive, so convert must be done with its data or
            // hold its own reference.
            av_frame_unref(frame_.get());
            if (FAILED(status))
                return status;
            if (made) {
                made->GetSampleTime(timestamp);
                *sample = made.Detach();
                return S_OK;
            }
            continue;
        }
        // The decoder is empty, but the conversion may still hold a tail. That goes out as a
        // sample of its own, and the end is reported only when drain returns none.
        if (result == AVERROR_EOF || (result == AVERROR(EAGAIN) && inputEnded_)) {
            ComPtr<Sample> rest;
            if (HRESULT status = drain(rest.ReleaseAndGetAddressOf()); FAILED(status))
                return status;
            if (rest) {
                rest->GetSampleTime(timestamp);
                *sample = rest.Detach();
                return S_OK;
            }
            ended_ = true;
            *flags = MF_SOURCE_READERF_ENDOFSTREAM;
            return S_OK;
        }
        if (result != AVERROR(EAGAIN)) {
            // The 65th error without a frame in between fails the read. Sending packets does not
            // reset the count, but each read starts it again at zero.
            if (++errors > maxDecodeErrors)
                return MF_E_INVALID_FILE_FORMAT;
            continue;
        }
        PacketPtr packet = demuxer_.nextPacket(index_);
        if (!packet) {
            // A null packet switches the decoder to draining: it releases the frames it has
            // delayed and then reports AVERROR_EOF.
            avcodec_send_packet(codec_.get(), nullptr);
            inputEnded_ = true;
            continue;
        }
        // A packet the decoder rejects is skipped: damaged data costs frames, not the stream.
        avcodec_send_packet(codec_.get(), packet.get());
    }
}

// Prepares for reading from a new position but does not move the demuxer itself. Flushing the
// decoder also takes it out of the draining state, without which it would accept no packets after
// an end of stream.
void ReaderStream::flush()
{
    demuxer_.clearQueue(index_);
    if (codec_)
        avcodec_flush_buffers(codec_.get());
    inputEnded_ = false;
    ended_ = false;
    nextTime_ = 0;
    resetConversion();
}

void ReaderStream::frameTiming(const AVFrame *frame, int64_t *time, int64_t *duration)
{
    // For stamp 3 and length 1 in a time base of 1/25, with a file origin of 0, the time is
    // 1200000, the duration 400000 and nextTime_ 1600000, which a following frame without a stamp
    // would take.
    int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    *time = stamp != AV_NOPTS_VALUE ? demuxer_.fileTime(stamp, stream_->time_base) : nextTime_;
    int64_t length = frameDurationField(frame);
    *duration = length > 0 ? toHundredNs(length, stream_->time_base) : fallbackFrameDuration();
    nextTime_ = *time + *duration;
}

namespace {

HRESULT wrapBuffer(ComPtr<MediaBuffer> bytes, uint32_t length, Sample **sample, uint8_t **data,
                   MediaBuffer **buffer)
{
    ComPtr<Sample> made;
    if (HRESULT status = MFCreateSample(made.ReleaseAndGetAddressOf()); FAILED(status))
        return status;
    // The length leaves out any slack, and the sample and the caller end up with separate
    // references to the same buffer.
    bytes->SetCurrentLength(length);
    made->setBuffer(bytes);
    bytes->Lock(data, nullptr, nullptr);
    *sample = made.Detach();
    *buffer = bytes.Detach();
    return S_OK;
}

}  // namespace

HRESULT ReaderStream::makeSample(uint32_t length, uint32_t slack, Sample **sample, uint8_t **data,
                                 MediaBuffer **buffer)
{
    ComPtr<MediaBuffer> bytes;
    // Slack is spare room behind the data: length 1000 with slack 64 allocates 1064 bytes, of
    // which 1000 count as content.
    if (HRESULT status = MFCreateMemoryBuffer(length + slack, bytes.ReleaseAndGetAddressOf()); FAILED(status))
        return status;
    return wrapBuffer(std::move(bytes), length, sample, data, buffer);
}

HRESULT ReaderStream::makeFrameSample(uint32_t length, uint32_t slack, Sample **sample, uint8_t **data,
                                      MediaBuffer **buffer)
{
    ComPtr<MediaBuffer> bytes;
    // The pool compares the sum exactly, so blocks are reused only while length plus slack stays
    // the same from frame to frame.
    if (HRESULT status = framePool_->take(length + slack, bytes.ReleaseAndGetAddressOf()); FAILED(status))
        return status;
    return wrapBuffer(std::move(bytes), length, sample, data, buffer);
}

}  // namespace orvalis::media
