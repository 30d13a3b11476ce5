#pragma once
// An auto-reset event: set() lets exactly one wait() through (or the next one, if none waits).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvalis::media {

constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 0x102;
// What a wait answers when there is nothing to wait for.
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;

class AutoResetEvent {
public:
    void set()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signalled_ = true;
        }
        condition_.notify_one();
    }
    // Returns WAIT_OBJECT_0 once signalled.
    uint32_t wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return signalled_; });
        signalled_ = false;
        return WAIT_OBJECT_0;
    }
    // WAIT_OBJECT_0 when signalled within the time, else WAIT_TIMEOUT.
    uint32_t waitFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!condition_.wait_for(lock, timeout, [this] { return signalled_; }))
            return WAIT_TIMEOUT;
        signalled_ = false;
        return WAIT_OBJECT_0;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool signalled_ = false;
};

}  // namespace orvalis::media
