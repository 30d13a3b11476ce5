#include "audio_check.h"

#include "ffmpeg_owners.h"

namespace orvalis::app {
namespace {

// True when any sample of the frame is not zero; works on every sample format by its bytes.
bool hasSignal(const AVFrame *frame)
{
    int planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
    int channels = frame->ch_layout.nb_channels;
    int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
    int planes = planar ? channels : 1;
    size_t length = static_cast<size_t>(frame->nb_samples) * bytes * (planar ? 1 : channels);
    for (int p = 0; p < planes && p < AV_NUM_DATA_POINTERS; ++p)
        for (size_t i = 0; i < length; ++i)
            if (frame->extended_data[p][i] != 0)
                return true;
    return false;
}

}  // namespace

AudioCheck checkAudio(const std::string &path, double limitSeconds)
{
    AudioCheck check;
    AVFormatContext *raw = nullptr;
    int code = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (code < 0) {
        check.error = ffmpegError(code);
        return check;
    }
    InputFormat input(raw);
    if ((code = avformat_find_stream_info(input.get(), nullptr)) < 0) {
        check.error = ffmpegError(code);
        return check;
    }
    const AVCodec *decoder = nullptr;
    int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder)
        return check;
    check.hasAudio = true;
    CodecContext context(avcodec_alloc_context3(decoder));
    if (!context || avcodec_parameters_to_context(context.get(), input->streams[stream]->codecpar) < 0 ||
        avcodec_open2(context.get(), decoder, nullptr) < 0) {
        check.error = "cannot decode its audio";
        return check;
    }
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    if (!packet || !frame) {
        check.error = "out of memory";
        return check;
    }
    double samples = 0;
    double limitSamples = limitSeconds * context->sample_rate;
    bool more = true;
    while (more && samples < limitSamples) {
        code = av_read_frame(input.get(), packet.get());
        if (code < 0) {
            avcodec_send_packet(context.get(), nullptr);  // drain
            more = false;
        } else if (packet->stream_index != stream) {
            av_packet_unref(packet.get());
            continue;
        } else {
            avcodec_send_packet(context.get(), packet.get());
            av_packet_unref(packet.get());
        }
        while (avcodec_receive_frame(context.get(), frame.get()) >= 0) {
            samples += frame->nb_samples;
            if (check.silent && hasSignal(frame.get()))
                check.silent = false;
            av_frame_unref(frame.get());
        }
    }
    if (context->sample_rate > 0)
        check.seconds = std::min(samples, limitSamples) / context->sample_rate;
    return check;
}

}  // namespace orvalis::app
