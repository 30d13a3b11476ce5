#pragma once
// The worker thread of an asynchronous source reader: runs posted jobs one at a time, in order.
// Destroying the worker drops the jobs not yet started, lets the running one finish and joins
// the thread; when that happens on the worker thread itself (a callback released the last
// reference of its reader), the thread is let go and leaves at once.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace orvalis::media {

class ReadWorker {
public:
    ReadWorker();
    ~ReadWorker();
    ReadWorker(const ReadWorker &) = delete;
    ReadWorker &operator=(const ReadWorker &) = delete;

    // Ignored once the worker stops.
    void post(std::function<void()> job);
    // Drops the jobs not yet started, lets the running one finish and ends the thread; idempotent.
    void stop();
    // Waits until no job is queued or running; returns at once on the worker thread.
    void waitIdle();
    // Drops the jobs not yet started.
    void dropPending();
    bool onWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<std::function<void()>> jobs;
        bool running = false;
        bool stopping = false;
    };
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace orvalis::media
