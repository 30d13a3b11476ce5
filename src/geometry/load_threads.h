#pragma once
// How the load spreads independent work (remap table rows, cameras' coverage) over threads.
// The geometry starts no thread itself: the render subsystem installs a runner on its worker
// pool when the host allows threads (eng_setThreads); without one, the work runs on the caller.

#include <cstdint>
#include <functional>

namespace orvalis {

using RangeWork = std::function<void(int64_t begin, int64_t end)>;
// Calls work over [0, items) in chunks, possibly at the same time, and returns when all are done.
using RangeRunner = void (*)(int64_t items, const RangeWork &work);
// Like a RangeRunner, with beside() run on the calling thread while the work runs on others.
using BesideRunner = void (*)(int64_t items, const RangeWork &work, const std::function<void()> &beside);

// Installs the runners the load uses (null: everything on the calling thread, one after the other).
void setLoadRunner(RangeRunner runner, BesideRunner besideRunner = nullptr);
// Runs work over [0, items) with the installed runner, or on the caller. Only for work started
// by eng_load on the host's thread: the runner's threads may not call it again.
void runLoadRange(int64_t items, const RangeWork &work);
// Runs work over [0, items) as runLoadRange does while beside() runs on the calling thread (the
// host's GL work beside the threads' arithmetic), or both in turn without a beside-runner.
void runLoadRangeBeside(int64_t items, const RangeWork &work, const std::function<void()> &beside);

}  // namespace orvalis
