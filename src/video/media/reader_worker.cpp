/*
 * Runs posted jobs in order on one thread. The caller's methods and run meet in a mutex-guarded
 * State that both own through a shared_ptr, so run can still use it after the worker object is
 * gone.
 */
#include "video/media/reader_worker.h"

namespace orvalis::media {

ReadWorker::ReadWorker() : state_(std::make_shared<State>()), thread_(run, state_) {}

ReadWorker::~ReadWorker() { stop(); }

void ReadWorker::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        state_->jobs.clear();
    }
    state_->wake.notify_all();
    // A thread cannot join itself, so it is detached and leaves once its current job returns.
    if (onWorkerThread())
        thread_.detach();
    else
        thread_.join();
}

void ReadWorker::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->stopping)
            return;
        state_->jobs.push_back(std::move(job));
    }
    state_->wake.notify_one();
}

void ReadWorker::waitIdle()
{
    if (onWorkerThread())
        return;
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->jobs.empty() && !state_->running; });
}

void ReadWorker::dropPending()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->jobs.clear();
}

void ReadWorker::run(std::shared_ptr<State> state)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
        if (state->stopping)
            return;
        std::function<void()> job = std::move(state->jobs.front());
        state->jobs.pop_front();
        state->running = true;
        // Jobs run unlocked so that they may call post or dropPending themselves.
        lock.unlock();
        job();
        // Destroys what the job captured before the lock returns, as those destructors may call
        // into this worker.
        job = nullptr;
        lock.lock();
        state->running = false;
        if (state->jobs.empty())
            state->idle.notify_all();
    }
}

}  // namespace orvalis::media
