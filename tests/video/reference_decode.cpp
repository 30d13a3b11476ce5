/*
 * Decodes the first frames of a file directly with FFmpeg and returns them as tightly packed NV12
 * planes. A loop drains the decoder before feeding it another packet and, at the end of the file,
 * flushes out the frames still held back. The frames pass through one scaler that is kept between
 * calls. A file that cannot be opened, or has no video, gives an empty list, and a short file
 * gives fewer pictures than asked for.
 */
#include "reference_decode.h"

#include "video/media/ffmpeg_ptr.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace orvalis::test {

using namespace media;

namespace {

Nv12Picture toNv12(const AVFrame *frame, SwsPtr &scaler)
{
    Nv12Picture picture;
    picture.width = frame->width;
    picture.height = frame->height;
    // The cached-context call reuses or frees the context it is given, so ownership is released
    // first; keeping it in the pointer would free it twice.
    scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                      static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                      AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr));
    FramePtr nv12(av_frame_alloc());
    nv12->format = AV_PIX_FMT_NV12;
    nv12->width = frame->width;
    nv12->height = frame->height;
    av_frame_get_buffer(nv12.get(), 0);
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, nv12->data, nv12->linesize);
    // Copied row by row because the frame's line size may be larger than its width.
    for (int row = 0; row < frame->height; ++row)
        picture.luma.insert(picture.luma.end(), nv12->data[0] + row * nv12->linesize[0],
                            nv12->data[0] + row * nv12->linesize[0] + frame->width);
    // Chroma is rounded down: a width of 321 gives 160 pairs, 320 bytes a row.
    const int pairs = frame->width / 2;
    for (int row = 0; row < frame->height / 2; ++row)
        picture.chroma.insert(picture.chroma.end(), nv12->data[1] + row * nv12->linesize[1],
                              nv12->data[1] + row * nv12->linesize[1] + pairs * 2);
    return picture;
}

}  // namespace

std::vector<Nv12Picture> referenceNv12Frames(const std::string &path, int count)
{
    std::vector<Nv12Picture> pictures;
    AVFormatContext *opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0)
        return pictures;
    // Ownership is taken after a successful open; a failed one has already freed the context.
    InputFormatPtr format(opened);
    avformat_find_stream_info(format.get(), nullptr);
    int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return pictures;
    const AVCodec *codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(context.get(), format->streams[index]->codecpar);
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return pictures;
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    SwsPtr scaler;
    bool flushing = false;
    while (static_cast<int>(pictures.size()) < count) {
        int result = avcodec_receive_frame(context.get(), frame.get());
        if (result == 0) {
            pictures.push_back(toNv12(frame.get(), scaler));
            av_frame_unref(frame.get());
            continue;
        }
        // EAGAIN asks for more input. Another result, or a request for input after the flush, ends
        // the loop.
        if (result != AVERROR(EAGAIN) || flushing)
            break;
        if (av_read_frame(format.get(), packet.get()) < 0) {
            // An empty packet starts the drain, which brings out frames kept for reordering.
            avcodec_send_packet(context.get(), nullptr);
            flushing = true;
            continue;
        }
        if (packet->stream_index == index)
            avcodec_send_packet(context.get(), packet.get());
        // Packets of other streams are released here too.
        av_packet_unref(packet.get());
    }
    return pictures;
}

}  // namespace orvalis::test
