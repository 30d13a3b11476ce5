/*
 * Opens a media file, decodes its best audio stream up to a time limit, and records whether it
 * held any sound and how much was decoded. checkAudio takes FFmpeg through its steps and fills one
 * AudioCheck, returning early with what is known so far, while hasSignal judges frames until one
 * has sound. Failures end up as text in the result and are not thrown.
 */
#include "inputs/audio_check.h"

#include "support/ffmpeg_owners.h"
#include "support/media_open.h"

#include <algorithm>

namespace orvalis::app {
namespace {

// True when any sample of the frame is not silence. Compared by value, as the synchroniser does
// after its conversion: AAC decodes silence partly as -0.0, and unsigned 8-bit silence is 128.
bool hasSignal(const AVFrame *frame)
{
    auto format = static_cast<AVSampleFormat>(frame->format);
    AVSampleFormat packed = av_get_packed_sample_fmt(format);
    int planar = av_sample_fmt_is_planar(format);
    int channels = frame->ch_layout.nb_channels;
    int planes = planar ? channels : 1;
    // Planar audio keeps one plane per channel, packed audio interleaves the channels in a single
    // plane: 1024 stereo samples are 2 planes of 1024 values or 1 plane of 2048.
    size_t count = static_cast<size_t>(frame->nb_samples) * (planar ? 1 : channels);
    for (int p = 0; p < planes && p < AV_NUM_DATA_POINTERS; ++p) {
        const uint8_t *data = frame->extended_data[p];
        for (size_t i = 0; i < count; ++i) {
            bool silent = true;
            switch (packed) {
            case AV_SAMPLE_FMT_U8:
                silent = data[i] == 0x80;
                break;
            case AV_SAMPLE_FMT_S16:
                silent = reinterpret_cast<const int16_t *>(data)[i] == 0;
                break;
            case AV_SAMPLE_FMT_S32:
                silent = reinterpret_cast<const int32_t *>(data)[i] == 0;
                break;
            case AV_SAMPLE_FMT_S64:
                silent = reinterpret_cast<const int64_t *>(data)[i] == 0;
                break;
            case AV_SAMPLE_FMT_FLT:
                silent = reinterpret_cast<const float *>(data)[i] == 0.0f;
                break;
            case AV_SAMPLE_FMT_DBL:
                silent = reinterpret_cast<const double *>(data)[i] == 0.0;
                break;
            default:
                return true;  // an unknown format: the engine's own check decides
            }
            if (!silent)
                return true;
        }
    }
    return false;
}

}  // namespace

AudioCheck checkAudio(const std::string &path, double limitSeconds)
{
    AudioCheck check;
    InputFormat input = openMediaInput(path, &check.error);
    if (!input)
        return check;
    int code;
    if ((code = avformat_find_stream_info(input.get(), nullptr)) < 0) {
        check.error = ffmpegError(code);
        return check;
    }
    const AVCodec *decoder = nullptr;
    int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    // Returns with hasAudio false and error empty, which sets this case apart from a file that
    // could not be opened.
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
    // Samples are counted per channel, so 10 seconds at 48000 Hz stop at 480000 for mono and
    // stereo alike. A limit of 0 skips the loop and leaves silent true.
    double limitSamples = limitSeconds * context->sample_rate;
    bool more = true;
    while (more && samples < limitSamples) {
        code = av_read_frame(input.get(), packet.get());
        if (code < 0) {
            // A null packet makes the decoder hand out the frames it still holds; the inner loop
            // collects them before the outer one ends.
            avcodec_send_packet(context.get(), nullptr);  // drain
            more = false;
        } else if (packet->stream_index != stream) {
            av_packet_unref(packet.get());
            continue;
        } else {
            avcodec_send_packet(context.get(), packet.get());
            av_packet_unref(packet.get());
        }
        // Taking every ready frame makes room for the next packet, since a decoder with full
        // output refuses input.
        while (avcodec_receive_frame(context.get(), frame.get()) >= 0) {
            samples += frame->nb_samples;
            if (check.silent && hasSignal(frame.get()))
                check.silent = false;
            av_frame_unref(frame.get());
        }
    }
    // The last packet may carry the count past the limit, so it is cut back. The test avoids a
    // division by zero.
    if (context->sample_rate > 0)
        check.seconds = std::min(samples, limitSamples) / context->sample_rate;
    return check;
}

}  // namespace orvalis::app
