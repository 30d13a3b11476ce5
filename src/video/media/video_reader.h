#pragma once
// The video of one file, demuxed, decoded and converted to NV12 or RGB32 (see frame_convert.h)
// at its own size, with times in 100-ns counts converted exactly from the stream's time base (a
// stream that starts late keeps its real times). With read-ahead a worker thread of the reader
// decodes the next frame while the host works on this one; a seek drops what it read ahead.

#include "video/media/frame_convert.h"
#include "video/media/media_file.h"
#include "video/media/stream_decoder.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace orvalis::media {

// What the stream is, as its container and codec parameters say.
struct VideoFormat {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;  // as delivered: turned when the reader turns frames upright
    std::optional<AVRational> rate;  // the container's average rate; none when it gives none
    int rotation = 0;              // clockwise degrees the file's display turns frames
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;  // JPEG also for a JPEG-range pixel format
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    int bitDepth = 8;  // coded bits per sample
};

struct VideoFrame {
    int64_t time = 0;
    int64_t duration = 0;  // 0 when neither the file nor the next frame says
    // A buffer of the reader's pool (FFmpeg's), back there when the last copy lets go: a frame
    // is megabytes, and fresh memory for each would fault and zero its pages every frame.
    std::shared_ptr<const uint8_t> bytes;
    size_t length = 0;
    const uint8_t *data() const { return bytes.get(); }
    size_t size() const { return bytes ? length : 0; }
};

struct VideoReaderOptions {
    int track = 0;            // which of the file's video streams (0 = the first)
    PixelLayout layout = PixelLayout::Nv12;
    bool upright = false;     // frames turned by the file's display rotation
    bool frameThreads = false;  // FFmpeg frame threads for the decoder, from the thread budget
    bool readAhead = false;   // decode on a worker thread, one frame ahead
};

class VideoReader {
public:
    // NoStream when the file lacks the track, BadFormat for a frame size of 0 or over 16384,
    // NoCodec when it cannot be decoded.
    static Result<std::unique_ptr<VideoReader>> open(MediaFile file, const VideoReaderOptions &options);
    ~VideoReader();
    VideoReader(const VideoReader &) = delete;
    VideoReader &operator=(const VideoReader &) = delete;

    const VideoFormat &format() const { return format_; }
    std::optional<int64_t> duration() const { return file_.duration(); }
    bool hasAudio() const { return file_.nthStream(AVMEDIA_TYPE_AUDIO, 0) >= 0; }
    // The next frame, or none at the end of the stream.
    Result<std::optional<VideoFrame>> read();
    // Positions on the key frame at or before time (100 ns); the next frames start there.
    Status seek(int64_t time);

private:
    VideoReader(MediaFile file, int index, StreamDecoder decoder, const VideoFormat &format,
                const ConvertTarget &target, bool readAhead);
    Result<std::optional<VideoFrame>> decodeOne();
    Result<std::optional<VideoFrame>> decodeFrame();
    // Read-ahead: waits until the worker has no frame in hand.
    void waitIdle(std::unique_lock<std::mutex> &lock);
    void workerLoop();

    MediaFile file_;
    int index_;
    StreamDecoder decoder_;
    VideoFormat format_;
    FrameConverter converter_;
    ConvertTarget target_;
    BufferPoolPtr pool_;
    FramePtr frame_;
    int64_t fallbackDuration_ = 0;
    int64_t nextTime_ = 0;
    std::optional<VideoFrame> held_;  // decoded, waiting for the next frame's time
    bool ended_ = false;

    // Read-ahead: while busy_ the worker decodes into ahead_ and the host keeps off the decoder.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Result<std::optional<VideoFrame>>> ahead_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace orvalis::media
