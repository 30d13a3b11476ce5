#pragma once
// The engine's own worker threads, only as many as the host allowed (eng_setThreads): the CPU
// stitch splits its rows over them. With one allowed thread no thread is started and the work
// runs on the caller.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvalis {

class WorkerPool {
public:
    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Threads that may work on one job, the caller included (1 or more).
    void setThreads(int count);
    int threads() const { return allowed_; }
    // Calls work(begin, end) over [0, items) in chunks spread over the threads; returns when all
    // are done. The calls for different chunks run at the same time.
    void run(int64_t items, const std::function<void(int64_t begin, int64_t end)> &work);

private:
    void stop();
    void serve();
    bool takeChunk(int64_t *begin, int64_t *end);

    int allowed_ = 1;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int64_t, int64_t)> *work_ = nullptr;  // guarded by mutex_
    int64_t items_ = 0, next_ = 0, chunk_ = 1;                     // guarded by mutex_
    int busy_ = 0;                                                 // guarded by mutex_
    uint64_t generation_ = 0;                                      // guarded by mutex_
    bool stopping_ = false;                                        // guarded by mutex_
};

}  // namespace orvalis
