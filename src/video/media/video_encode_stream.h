#pragma once
// The writer's video stream: RGB32 (BGRA, bottom row first) or NV12 frames, converted once per
// frame with libswscale into the encoder's pixel format, then encoded and written on the stream's
// encode thread while the caller goes on with the next frame. A failure of the encoder or the
// file is reported by the next write or by drain.

#include "video/media/muxer.h"
#include "video/media/video_encoder.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvalis::media {

class VideoEncodeStream {
public:
    static Result<std::unique_ptr<VideoEncodeStream>> make(const AVCodec *codec, const VideoSettings &settings,
                                                           bool globalHeader);
    ~VideoEncodeStream();
    VideoEncodeStream(const VideoEncodeStream &) = delete;
    VideoEncodeStream &operator=(const VideoEncodeStream &) = delete;

    // Adds the container stream with its codec parameters, before the header.
    Status addTo(Muxer &muxer);
    // One frame of length bytes at time (100 ns). A frame shorter than the layout is refused alone;
    // WriteFailed means the file is broken.
    Status write(const uint8_t *frame, size_t length, int64_t time);
    // Waits for the frame in hand, stops the thread and writes what the encoder still holds.
    Status drain();

private:
    VideoEncodeStream() = default;
    Status setUp(const AVCodec *codec, const VideoSettings &settings, bool globalHeader);
    Status convert(const uint8_t *bytes, size_t length, AVFrame *picture);
    // Hands picture to the encode thread once it has finished the one before.
    Status submit(AVFrame *picture);
    void encodeLoop();
    Status stopThread();

    CodecContextPtr encoder_;
    SwsPtr converter_;
    FramePtr source_;  // wraps the caller's bytes, no copy
    // The encoder's input, two in turn: one is converted while the thread encodes the other.
    FramePtr pictures_[2];
    int next_ = 0;
    PacketPtr packet_;
    AVPixelFormat inputFormat_ = AV_PIX_FMT_NONE;
    size_t inputLength_ = 0;
    int64_t lastPts_ = AV_NOPTS_VALUE;
    Muxer *muxer_ = nullptr;
    int streamIndex_ = -1;

    std::mutex mutex_;
    std::condition_variable changed_;
    AVFrame *pending_ = nullptr;  // guarded by mutex_
    bool stopping_ = false;       // guarded by mutex_
    Status failure_;              // guarded by mutex_: the first failure of the thread
    std::thread thread_;
};

}  // namespace orvalis::media
