#include "video/media/writer_video_stream.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace orvalis::media {
namespace {

// The caller's buffer belongs to its sample; FFmpeg only borrows it for one conversion.
void keepBuffer(void * /*opaque*/, uint8_t * /*data*/) {}

}  // namespace

HRESULT VideoEncodeStream::make(const AVCodec *codec, const VideoEncoderSettings &settings, Format inputSubtype,
                                std::unique_ptr<WriterStream> *stream)
{
    std::unique_ptr<VideoEncodeStream> made(new VideoEncodeStream());
    if (HRESULT status = made->setUp(codec, settings, inputSubtype); FAILED(status))
        return status;
    *stream = std::move(made);
    return S_OK;
}

HRESULT VideoEncodeStream::setUp(const AVCodec *codec, const VideoEncoderSettings &settings, Format inputSubtype)
{
    AVPixelFormat inputFormat;
    if (inputSubtype == Format::Rgb32)
        inputFormat = AV_PIX_FMT_BGRA;
    else if (inputSubtype == Format::Nv12)
        inputFormat = AV_PIX_FMT_NV12;
    else
        return MF_E_INVALIDMEDIATYPE;
    // 4:2:0 chroma needs whole 2 x 2 blocks.
    if (settings.width % 2 != 0 || settings.height % 2 != 0)
        return MF_E_INVALIDMEDIATYPE;
    int size = av_image_get_buffer_size(inputFormat, settings.width, settings.height, 1);
    if (size <= 0)
        return MF_E_INVALIDMEDIATYPE;
    inputLength_ = static_cast<uint32_t>(size);
    bottomUp_ = inputSubtype == Format::Rgb32;

    if (HRESULT status = openVideoEncoder(codec, settings, &encoder_); FAILED(status))
        return status;

    SwsContext *converter = sws_alloc_context();
    if (!converter)
        return E_OUTOFMEMORY;
    converter_.reset(converter);
    av_opt_set_int(converter, "srcw", settings.width, 0);
    av_opt_set_int(converter, "srch", settings.height, 0);
    av_opt_set_int(converter, "src_format", inputFormat, 0);
    av_opt_set_int(converter, "dstw", settings.width, 0);
    av_opt_set_int(converter, "dsth", settings.height, 0);
    av_opt_set_int(converter, "dst_format", encoder_->pix_fmt, 0);
    av_opt_set_int(converter, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(converter, "threads", 0, 0);  // slice threads, as many as cores
    if (sws_init_context(converter, nullptr, nullptr) < 0)
        return MF_E_INVALIDMEDIATYPE;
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
        return E_OUTOFMEMORY;
    inputFormat_ = inputFormat;
    for (FramePtr &picture : pictures_) {
        picture.reset(av_frame_alloc());
        if (!picture)
            return E_OUTOFMEMORY;
        picture->format = encoder_->pix_fmt;
        picture->width = settings.width;
        picture->height = settings.height;
        if (av_frame_get_buffer(picture.get(), 0) < 0)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT VideoEncodeStream::addTo(Muxer &muxer)
{
    AVStream *stream = muxer.addStream();
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder_.get()) < 0)
        return E_OUTOFMEMORY;
    // Apple's players take HEVC in MP4 and MOV only as hvc1 (parameter sets in the header).
    if (encoder_->codec_id == AV_CODEC_ID_HEVC && muxer.isIsoMedia())
        stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    stream->time_base = encoder_->time_base;
    stream->avg_frame_rate = encoder_->framerate;
    stream->r_frame_rate = encoder_->framerate;
    streamIndex_ = stream->index;
    worker_ = std::make_unique<EncodeWorker>(encoder_.get(), muxer, streamIndex_);
    return S_OK;
}

HRESULT VideoEncodeStream::convert(uint8_t *bytes, uint32_t length, AVFrame *picture)
{
    const int width = picture->width;
    const int height = picture->height;
    av_frame_unref(source_.get());
    source_->format = inputFormat_;
    source_->width = width;
    source_->height = height;
    source_->buf[0] = av_buffer_create(bytes, length, keepBuffer, nullptr, 0);
    if (!source_->buf[0])
        return E_OUTOFMEMORY;
    if (bottomUp_) {
        // RGB32 rows run bottom to top: start at the last row in memory and step backwards.
        source_->data[0] = bytes + static_cast<size_t>(height - 1) * width * 4;
        source_->linesize[0] = -width * 4;
    } else {
        source_->data[0] = bytes;
        source_->linesize[0] = width;
        source_->data[1] = bytes + static_cast<size_t>(width) * height;
        source_->linesize[1] = width;
    }
    // Copies the picture first should the encoder still hold a reference to it.
    if (av_frame_make_writable(picture) < 0)
        return E_OUTOFMEMORY;
    // Input already in the encoder's format is copied: libswscale's same-format path for NV12
    // leaves the chroma plane empty.
    if (inputFormat_ == encoder_->pix_fmt) {
        av_image_copy(picture->data, picture->linesize, const_cast<const uint8_t **>(source_->data),
                      source_->linesize, inputFormat_, width, height);
        av_frame_unref(source_.get());
        return S_OK;
    }
    int converted = sws_scale_frame(converter_.get(), picture, source_.get());
    av_frame_unref(source_.get());
    return converted < 0 ? MF_E_WRITE_FAILED : S_OK;
}

HRESULT VideoEncodeStream::write(Sample *sample, Muxer & /*muxer*/)
{
    AVFrame *picture = pictures_[next_].get();
    int64_t time = 0;
    {
        LockedSample locked;
        if (HRESULT status = locked.open(sample); FAILED(status))
            return status;
        time = locked.time();
        HRESULT status = locked.length() < inputLength_ ? MF_E_BUFFERTOOSMALL
                                                        : convert(locked.bytes(), locked.length(), picture);
        if (FAILED(status))
            return status;
    }

    // Exact conversion to the encoder's frame-rate time base; a time that rounds onto the frame
    // before it still gets its own slot, as encoders and muxers need rising times.
    int64_t pts = fromHundredNs(time, encoder_->time_base);
    if (lastPts_ != AV_NOPTS_VALUE && pts <= lastPts_)
        pts = lastPts_ + 1;
    lastPts_ = pts;
    picture->pts = pts;
    next_ ^= 1;
    return worker_->submit(picture);
}

HRESULT VideoEncodeStream::drain(Muxer &muxer)
{
    if (HRESULT status = worker_->finish(); FAILED(status))
        return status;
    return encodeAndWrite(encoder_.get(), nullptr, packet_.get(), muxer, streamIndex_);
}

}  // namespace orvalis::media
