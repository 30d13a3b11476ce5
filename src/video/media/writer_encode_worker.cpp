/*
 * Encodes frames on a thread that the first submit starts. pending_ is the one-frame handover
 * slot: submit fills it and run clears it after encoding, which also gives the frame back to the
 * caller. The encoder and the muxer are borrowed and must outlive the worker.
 */
#include "video/media/writer_encode_worker.h"

#include <system_error>

namespace orvalis::media {

EncodeWorker::EncodeWorker(AVCodecContext *encoder, Muxer &muxer, int streamIndex)
    : encoder_(encoder), muxer_(muxer), streamIndex_(streamIndex), packet_(av_packet_alloc())
{
}

EncodeWorker::~EncodeWorker() { finish(); }

void EncodeWorker::waitIdle(std::unique_lock<std::mutex> &lock)
{
    changed_.wait(lock, [this] { return pending_ == nullptr; });
}

HRESULT EncodeWorker::submit(AVFrame *frame)
{
    if (!packet_)
        return E_OUTOFMEMORY;
    std::unique_lock<std::mutex> lock(mutex_);
    waitIdle(lock);
    if (FAILED(status_))
        return status_;
    if (!thread_.joinable() && !stopping_) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            // No thread to be had: encode here instead.
            lock.unlock();
            // No thread runs and pending_ is null, so the encoder is free for this one.
            HRESULT status = encodeAndWrite(encoder_, frame, packet_.get(), muxer_, streamIndex_);
            lock.lock();
            if (FAILED(status) && SUCCEEDED(status_))
                status_ = status;
            return status;
        }
    }
    if (stopping_)
        return MF_E_INVALIDREQUEST;
    pending_ = frame;
    changed_.notify_all();
    return S_OK;
}

HRESULT EncodeWorker::finish()
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waitIdle(lock);
        stopping_ = true;
        changed_.notify_all();
    }
    // After a first finish there is no thread left, so the destructor's call just returns.
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void EncodeWorker::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ != nullptr || stopping_; });
        // A pending frame goes before stopping_, so none handed over is lost.
        if (!pending_)
            return;
        AVFrame *frame = pending_;
        lock.unlock();
        HRESULT status = encodeAndWrite(encoder_, frame, packet_.get(), muxer_, streamIndex_);
        lock.lock();
        // Only the first failure is kept; submit then refuses further frames with it.
        if (FAILED(status) && SUCCEEDED(status_))
            status_ = status;
        pending_ = nullptr;
        changed_.notify_all();
    }
}

}  // namespace orvalis::media
