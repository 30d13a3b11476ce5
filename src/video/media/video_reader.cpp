/*
 * Turns one video stream of a file into converted, timed frames. open checks the stream's
 * description and builds the conversion target from it; read then takes frames from decodeOne, on
 * its own thread or through the read-ahead worker. The mutex does not guard the decoder, held_ or
 * nextTime_: they belong to the worker while busy_ is set and to the host's thread otherwise, so
 * read and seek wait for busy_ to clear before using them. Output runs one frame behind decoding,
 * because a frame is given out once its successor is decoded or the stream has ended.
 */
#include "video/media/video_reader.h"

#include "video/media/frame_rotation.h"
#include "video/media/thread_budget.h"

#include <new>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace orvalis::media {
namespace {

// Bytes past a frame that a vectorised converter may touch.
constexpr size_t converterSlack = 64;
constexpr int maxFrameSide = 16384;

VideoFormat formatOf(const AVStream *stream, bool upright)
{
    const AVCodecParameters *parameters = stream->codecpar;
    VideoFormat format;
    format.codec = parameters->codec_id;
    format.rotation = displayRotation(stream);
    // A quarter turn swaps the sides: 1920x1080 with rotation 90 is reported as 1080x1920 when
    // upright is asked for, else as 1920x1080. The rotation is reported either way.
    const bool across = upright && (format.rotation == 90 || format.rotation == 270);
    format.width = across ? parameters->height : parameters->width;
    format.height = across ? parameters->width : parameters->height;
    if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
        format.rate = stream->avg_frame_rate;
    const AVPixelFormat pixels = static_cast<AVPixelFormat>(parameters->format);
    // The YUVJ formats carry full range in the pixel format itself, so they override color_range.
    const bool jpegFormat = pixels == AV_PIX_FMT_YUVJ420P || pixels == AV_PIX_FMT_YUVJ422P ||
                            pixels == AV_PIX_FMT_YUVJ444P || pixels == AV_PIX_FMT_YUVJ440P ||
                            pixels == AV_PIX_FMT_YUVJ411P;
    format.matrix = parameters->color_space;
    format.range = jpegFormat ? AVCOL_RANGE_JPEG : parameters->color_range;
    format.transfer = parameters->color_trc;
    int bits = parameters->bits_per_raw_sample > 0 ? parameters->bits_per_raw_sample : 0;
    // Asked only when the stream names no depth. The descriptor is null for an unknown pixel
    // format, which then counts as 8 bits; a 10-bit planar format gives 10 through its first
    // component.
    if (const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(pixels); bits == 0 && descriptor)
        bits = descriptor->comp[0].depth;
    format.bitDepth = bits > 0 ? bits : 8;
    return format;
}

bool namedMatrix(AVColorSpace space)
{
    return space == AVCOL_SPC_BT709 || space == AVCOL_SPC_BT470BG || space == AVCOL_SPC_SMPTE170M ||
           space == AVCOL_SPC_BT2020_NCL || space == AVCOL_SPC_BT2020_CL;
}

int64_t frameDurationField(const AVFrame *frame)
{
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    // Newer libavutil has this field in place of pkt_duration; both count in the stream's time
    // base.
    return frame->duration;
#else
    return frame->pkt_duration;
#endif
}

}  // namespace

Result<std::unique_ptr<VideoReader>> VideoReader::open(MediaFile file, const VideoReaderOptions &options)
{
    const int index = options.track >= 0 ? file.nthStream(AVMEDIA_TYPE_VIDEO, options.track) : -1;
    if (index < 0)
        return MediaError{Errc::NoStream, "no such video stream"};
    const VideoFormat format = formatOf(file.stream(index), options.upright);
    // Tested before the reader exists, so the pool's buffer size is computed from sides between 1
    // and 16384.
    if (format.width <= 0 || format.height <= 0 || format.width > maxFrameSide || format.height > maxFrameSide)
        return MediaError{Errc::BadFormat, "no usable frame size"};
    ConvertTarget target;
    target.layout = options.layout;
    target.width = format.width;
    target.height = format.height;
    target.rotation = options.upright ? format.rotation : 0;
    // An untagged stream is taken as players take it: BT.709 for HD pictures. NV12 keeps the
    // stream's matrix and range (the render converts it); RGB32 is converted with them.
    target.matrix = namedMatrix(format.matrix)                        ? format.matrix
                    : format.width >= 1280 || format.height > 576 ? AVCOL_SPC_BT709
                                                                    : AVCOL_SPC_SMPTE170M;
    target.fullRange = format.range == AVCOL_RANGE_JPEG;
    // Frame threads stand for the platform's hardware decoding: its part of the process's budget.
    Result<StreamDecoder> decoder =
        StreamDecoder::open(file.stream(index), options.frameThreads ? frameThreadsPerDecoder() : 1);
    if (!decoder)
        return decoder.error();
    std::unique_ptr<VideoReader> reader(
        new VideoReader(std::move(file), index, std::move(*decoder), format, target, options.readAhead));
    // The constructor cannot return an error, so its two allocations are checked here. If it
    // started a worker, the destructor joins it on this return.
    if (!reader->frame_ || !reader->pool_)
        return MediaError{Errc::OutOfMemory, "no memory for a frame"};
    return reader;
}

VideoReader::VideoReader(MediaFile file, int index, StreamDecoder decoder, const VideoFormat &format,
                         const ConvertTarget &target, bool readAhead)
    : file_(std::move(file)), index_(index), decoder_(std::move(decoder)), format_(format), converter_(target),
      target_(target), pool_(av_buffer_pool_init(frameBytes(target) + converterSlack, av_buffer_allocz)),
      frame_(av_frame_alloc())
{
    // One frame's length in 100-ns counts, for frames that carry none: at 30000/1001 frames per
    // second, 10000000 * 1001 / 30000 rounds to 333667.
    if (format_.rate)
        fallbackDuration_ = av_rescale(10000000, format_.rate->den, format_.rate->num);
    // Started when all members are set up. The worker sleeps until read sets busy_, so it decodes
    // nothing before the first read.
    if (readAhead)
        worker_ = std::thread([this] { workerLoop(); });
}

VideoReader::~VideoReader()
{
    if (!worker_.joinable())
        return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // A frame in hand is decoded to its end before the worker sees stopping_; the join keeps the
    // members alive until then.
    worker_.join();
}

void VideoReader::waitIdle(std::unique_lock<std::mutex> &lock)
{
    changed_.wait(lock, [this] { return !busy_; });
}

Result<std::optional<VideoFrame>> VideoReader::read()
{
    if (!worker_.joinable())
        return decodeOne();
    std::unique_lock<std::mutex> lock(mutex_);
    waitIdle(lock);
    std::optional<Result<std::optional<VideoFrame>>> result = std::move(ahead_);
    // Moving out of an optional leaves it engaged; without the reset the next read could take the
    // moved-from result for a frame.
    ahead_.reset();
    if (!result) {
        // The first read, and the first after a seek: nothing was read ahead for them.
        lock.unlock();
        // busy_ is false here, so the worker stays asleep and this thread may decode without the
        // mutex.
        result = decodeOne();
        lock.lock();
    }
    // Past the end or a failure there is nothing to read ahead.
    busy_ = *result && (*result)->has_value();
    changed_.notify_all();
    return std::move(*result);
}

void VideoReader::workerLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || busy_; });
        if (stopping_)
            return;
        // The mutex is free during the decoding, so the host can enter read or the destructor
        // meanwhile; busy_ is what keeps it off the decoder.
        lock.unlock();
        Result<std::optional<VideoFrame>> result = decodeOne();
        lock.lock();
        ahead_ = std::move(result);
        busy_ = false;
        changed_.notify_all();
    }
}

Status VideoReader::seek(int64_t time)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waitIdle(lock);
        ahead_.reset();
    }
    // The worker stays idle without the lock, since only read sets busy_. The state below is
    // dropped even if the seek fails; a held frame from the old position would otherwise take its
    // duration from one at the new position.
    Status status = file_.seek(index_, time);
    decoder_.flush();
    held_.reset();
    ended_ = false;
    nextTime_ = 0;
    return status;
}

Result<std::optional<VideoFrame>> VideoReader::decodeOne()
{
    // Out of memory a read fails, on the worker as on the host's thread, rather than ending the process.
    try {
        return decodeFrame();
    } catch (const std::bad_alloc &) {
        return MediaError{Errc::OutOfMemory, "no memory for a frame"};
    }
}

Result<std::optional<VideoFrame>> VideoReader::decodeFrame()
{
    if (ended_)
        return std::optional<VideoFrame>{};
    for (;;) {
        Result<bool> got = decoder_.next(file_, index_, frame_.get());
        if (!got)
            return got.error();
        if (!*got) {
            ended_ = true;
            // The last frame has no successor, so it goes out with the duration it was given when
            // decoded. The exchange empties held_, and later reads stop at ended_.
            return std::exchange(held_, std::nullopt);
        }
        const AVFrame *frame = frame_.get();
        if (frame->width <= 0 || frame->height <= 0 || frame->format < 0) {
            av_frame_unref(frame_.get());
            continue;  // nothing to show; read on
        }
        AVBufferRef *pooled = av_buffer_pool_get(pool_.get());
        if (!pooled)
            return MediaError{Errc::OutOfMemory, "no memory for a frame"};
        VideoFrame made;
        // The deleter owns the pool reference, so the buffer goes back when the last copy of bytes
        // is gone, also on the error return below.
        made.bytes.reset(pooled->data, [pooled](const uint8_t *) mutable { av_buffer_unref(&pooled); });
        made.length = frameBytes(target_);
        // The result is looked at only after the times are taken and frame_ is released, so a
        // failed conversion leaves no decoded picture behind and still advances nextTime_.
        const Status failed = converter_.convert(frame, pooled->data);
        const int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        const AVRational base = file_.stream(index_)->time_base;
        // A frame without a time stamp starts where the one before it was reckoned to end.
        made.time = stamp != AV_NOPTS_VALUE ? file_.fileTime(stamp, base) : nextTime_;
        const int64_t length = frameDurationField(frame);
        made.duration = length > 0 ? toHundredNs(length, base) : fallbackDuration_;
        nextTime_ = made.time + made.duration;
        av_frame_unref(frame_.get());
        if (failed)
            return *failed;
        // A frame's span runs until the next frame starts. Variable-rate files often carry no
        // durations, or wrong ones, so each frame waits for the next, whose time gives its length.
        std::optional<VideoFrame> ready = std::exchange(held_, std::move(made));
        // The first frame after opening or a seek only fills held_, and the loop decodes another.
        // For three frames, the first read decodes two and returns the first, the second returns
        // the second, and the third meets the end and returns the last.
        if (!ready)
            continue;
        // Frames at 0 and 400000 give the first a duration of 400000, whatever it declared. Equal
        // or backward times would give zero or less, so then the earlier value stays.
        if (held_->time > ready->time)
            ready->duration = held_->time - ready->time;
        return ready;
    }
}

}  // namespace orvalis::media
