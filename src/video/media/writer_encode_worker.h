#pragma once
// A thread that encodes a video stream's frames one at a time and writes their packets, so that
// the caller reads back and converts the next frame while the encoder works on this one.

#include "video/media/writer_muxer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvalis::media {

class EncodeWorker {
public:
    EncodeWorker(AVCodecContext *encoder, Muxer &muxer, int streamIndex);
    ~EncodeWorker();
    EncodeWorker(const EncodeWorker &) = delete;
    EncodeWorker &operator=(const EncodeWorker &) = delete;

    // Waits until the frame before is encoded, then hands frame over: the caller leaves it alone
    // until its next submit returns. Returns the failure of an earlier frame, if any.
    HRESULT submit(AVFrame *frame);
    // Waits for the frame in hand and stops the thread; returns the first failure.
    HRESULT finish();

private:
    void run();
    void waitIdle(std::unique_lock<std::mutex> &lock);

    AVCodecContext *encoder_;
    Muxer &muxer_;
    int streamIndex_;
    PacketPtr packet_;
    std::mutex mutex_;
    std::condition_variable changed_;
    AVFrame *pending_ = nullptr;  // guarded by mutex_
    bool stopping_ = false;       // guarded by mutex_
    HRESULT status_ = S_OK;       // guarded by mutex_
    std::thread thread_;
};

}  // namespace orvalis::media
