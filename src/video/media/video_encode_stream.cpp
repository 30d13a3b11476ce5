#include "video/media/video_encode_stream.h"

#include "video/media/time_units.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <system_error>

namespace orvalis::media {
namespace {

// The caller's buffer belongs to its sample; FFmpeg only borrows it for one conversion.
void keepBuffer(void * /*opaque*/, uint8_t * /*data*/) {}

}  // namespace

const MediaError noMemory{Errc::OutOfMemory, "no memory for the video stream"};

Result<std::unique_ptr<VideoEncodeStream>> VideoEncodeStream::make(const AVCodec *codec, const VideoSettings &settings,
                                                                   bool globalHeader)
{
    std::unique_ptr<VideoEncodeStream> made(new VideoEncodeStream());
    if (Status failed = made->setUp(codec, settings, globalHeader))
        return *failed;
    return made;
}

VideoEncodeStream::~VideoEncodeStream() { stopThread(); }

Status VideoEncodeStream::setUp(const AVCodec *codec, const VideoSettings &settings, bool globalHeader)
{
    const MediaError refused{Errc::BadFormat, "the video stream cannot take these frames"};
    const AVPixelFormat inputFormat = settings.input == PixelLayout::Rgb32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_NV12;
    // 4:2:0 chroma needs whole 2 x 2 blocks.
    if (settings.width % 2 != 0 || settings.height % 2 != 0)
        return refused;
    const int size = av_image_get_buffer_size(inputFormat, settings.width, settings.height, 1);
    if (size <= 0)
        return refused;
    inputLength_ = static_cast<size_t>(size);

    if (Status failed = openVideoEncoder(codec, settings, globalHeader).moveInto(encoder_))
        return failed;

    SwsContext *converter = sws_alloc_context();
    if (!converter)
        return noMemory;
    converter_.reset(converter);
    av_opt_set_int(converter, "srcw", settings.width, 0);
    av_opt_set_int(converter, "srch", settings.height, 0);
    av_opt_set_int(converter, "src_format", inputFormat, 0);
    av_opt_set_int(converter, "dstw", settings.width, 0);
    av_opt_set_int(converter, "dsth", settings.height, 0);
    av_opt_set_int(converter, "dst_format", encoder_->pix_fmt, 0);
    av_opt_set_int(converter, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(converter, "threads", 0, 0);  // slice threads, as many as cores
    if (int error = sws_init_context(converter, nullptr, nullptr); error < 0)
        return ffmpegError(Errc::BadFormat, "converter", error);
    // RGB is coded with the matrix the stream is tagged with, into video range.
    const int coefficients = settings.colourSpace == AVCOL_SPC_BT709          ? SWS_CS_ITU709
                             : settings.colourSpace == AVCOL_SPC_BT2020_NCL ? SWS_CS_BT2020
                                                                             : SWS_CS_ITU601;
    if (inputFormat == AV_PIX_FMT_BGRA)
        sws_setColorspaceDetails(converter, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(coefficients),
                                 0, 0, 1 << 16, 1 << 16);

    source_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!source_ || !packet_)
        return noMemory;
    inputFormat_ = inputFormat;
    for (FramePtr &picture : pictures_) {
        picture.reset(av_frame_alloc());
        if (!picture)
            return noMemory;
        picture->format = encoder_->pix_fmt;
        picture->width = settings.width;
        picture->height = settings.height;
        if (av_frame_get_buffer(picture.get(), 0) < 0)
            return noMemory;
    }
    return std::nullopt;
}

Status VideoEncodeStream::addTo(Muxer &muxer)
{
    AVStream *stream = muxer.addStream();
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder_.get()) < 0)
        return noMemory;
    // Apple's players take HEVC in MP4 and MOV only as hvc1 (parameter sets in the header).
    if (encoder_->codec_id == AV_CODEC_ID_HEVC && muxer.isIsoMedia())
        stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    stream->time_base = encoder_->time_base;
    stream->avg_frame_rate = encoder_->framerate;
    stream->r_frame_rate = encoder_->framerate;
    streamIndex_ = stream->index;
    muxer_ = &muxer;
    return std::nullopt;
}

Status VideoEncodeStream::convert(const uint8_t *bytes, size_t length, AVFrame *picture)
{
    const int width = picture->width;
    const int height = picture->height;
    av_frame_unref(source_.get());
    source_->format = inputFormat_;
    source_->width = width;
    source_->height = height;
    uint8_t *data = const_cast<uint8_t *>(bytes);  // only read: the source of one conversion
    source_->buf[0] = av_buffer_create(data, length, keepBuffer, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!source_->buf[0])
        return noMemory;
    av_image_fill_arrays(source_->data, source_->linesize, data, inputFormat_, width, height, 1);
    if (inputFormat_ == AV_PIX_FMT_BGRA) {
        // RGB32 rows run bottom to top: start at the last row in memory and step backwards.
        source_->data[0] += static_cast<size_t>(height - 1) * width * 4;
        source_->linesize[0] = -width * 4;
    }
    // Copies the picture first should the encoder still hold a reference to it.
    if (av_frame_make_writable(picture) < 0)
        return noMemory;
    // Input already in the encoder's format is copied: libswscale's same-format path for NV12
    // leaves the chroma plane empty.
    if (inputFormat_ == encoder_->pix_fmt) {
        av_image_copy(picture->data, picture->linesize, const_cast<const uint8_t **>(source_->data),
                      source_->linesize, inputFormat_, width, height);
        av_frame_unref(source_.get());
        return std::nullopt;
    }
    const int converted = sws_scale_frame(converter_.get(), picture, source_.get());
    av_frame_unref(source_.get());
    if (converted < 0)
        return ffmpegError(Errc::WriteFailed, "convert the frame", converted);
    return std::nullopt;
}

Status VideoEncodeStream::write(const uint8_t *frame, size_t length, int64_t time)
{
    if (!frame || length < inputLength_)
        return MediaError{Errc::BadFormat, "the frame is shorter than its picture"};
    AVFrame *picture = pictures_[next_].get();
    if (Status failed = convert(frame, length, picture))
        return failed;
    // Exact conversion to the encoder's frame-rate time base; a time that rounds onto the frame
    // before it still gets its own slot, as encoders and muxers need rising times.
    int64_t pts = fromHundredNs(time, encoder_->time_base);
    if (lastPts_ != AV_NOPTS_VALUE && pts <= lastPts_)
        pts = lastPts_ + 1;
    lastPts_ = pts;
    picture->pts = pts;
    next_ ^= 1;
    return submit(picture);
}

Status VideoEncodeStream::submit(AVFrame *picture)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return pending_ == nullptr; });
    if (failure_)
        return failure_;
    if (stopping_)
        return MediaError{Errc::Failed, "the stream is drained"};
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { encodeLoop(); });
        } catch (const std::system_error &) {
            // No thread to be had: encode here instead (no other thread to wait for).
            failure_ = encodeAndWrite(encoder_.get(), picture, packet_.get(), *muxer_, streamIndex_);
            return failure_;
        }
    }
    pending_ = picture;
    changed_.notify_all();
    return std::nullopt;
}

void VideoEncodeStream::encodeLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ != nullptr || stopping_; });
        if (!pending_)
            return;
        AVFrame *picture = pending_;
        lock.unlock();
        Status failed = encodeAndWrite(encoder_.get(), picture, packet_.get(), *muxer_, streamIndex_);
        lock.lock();
        if (failed && !failure_)
            failure_ = failed;
        pending_ = nullptr;
        changed_.notify_all();
    }
}

Status VideoEncodeStream::stopThread()
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return pending_ == nullptr; });
        stopping_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

Status VideoEncodeStream::drain()
{
    if (Status failed = stopThread())
        return failed;
    if (!muxer_)
        return MediaError{Errc::Failed, "the stream was never added"};
    return encodeAndWrite(encoder_.get(), nullptr, packet_.get(), *muxer_, streamIndex_);
}

}  // namespace orvalis::media
