/*
 * Pulls decoded frames from one stream of a file. open sets up the codec context; next asks the
 * decoder for a frame and feeds it packets until one comes out or the input is used up. After a
 * change of position, flush must run before next.
 */
#include "video/media/stream_decoder.h"

namespace orvalis::media {
namespace {

// Decoder errors in a row before a read gives up on a damaged stream.
constexpr int maxDecodeErrors = 64;

}  // namespace

Result<StreamDecoder> StreamDecoder::open(const AVStream *stream, int threads)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return MediaError{Errc::NoCodec, std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id)};
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return MediaError{Errc::OutOfMemory, "no memory for a decoder"};
    if (int error = avcodec_parameters_to_context(context.get(), stream->codecpar); error < 0)
        return ffmpegError(Errc::BadFormat, "decoder parameters", error);
    context->pkt_timebase = stream->time_base;
    context->thread_count = threads > 1 ? threads : 1;
    if (threads > 1)
        context->thread_type = FF_THREAD_FRAME;
    if (int error = avcodec_open2(context.get(), codec, nullptr); error < 0)
        return ffmpegError(Errc::NoCodec, codec->name, error);
    return StreamDecoder(std::move(context));
}

Result<bool> StreamDecoder::next(MediaFile &file, int streamIndex, AVFrame *frame)
{
    int errors = 0;
    for (;;) {
        const int result = avcodec_receive_frame(codec_.get(), frame);
        if (result == 0)
            return true;
        if (result == AVERROR_EOF || (result == AVERROR(EAGAIN) && inputEnded_))
            return false;
        if (result != AVERROR(EAGAIN)) {
            // Counted afresh in each call: 64 errors are passed over, and the 65th ends the read
            // with BadData.
            if (++errors > maxDecodeErrors)
                return ffmpegError(Errc::BadData, "decode", result);
            continue;
        }
        PacketPtr packet = file.nextPacket(streamIndex);
        if (!packet) {
            // A null packet starts draining: the decoder hands out the frames it still holds, then
            // answers AVERROR_EOF.
            avcodec_send_packet(codec_.get(), nullptr);
            inputEnded_ = true;
            continue;
        }
        // A packet the decoder rejects is skipped: damaged data costs frames, not the stream.
        avcodec_send_packet(codec_.get(), packet.get());
    }
}

void StreamDecoder::flush()
{
    avcodec_flush_buffers(codec_.get());
    // Left set, it would make the first request for more input look like the end of the stream.
    inputEnded_ = false;
}

}  // namespace orvalis::media
