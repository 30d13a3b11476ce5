#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed terminal) during a long run: the first one asks the run to stop after
// the frame in hand, so that what was written is finalised; another one more than a second
// later ends the process (one sooner is taken for the same request delivered twice).
// A run still going 10 seconds after the first request is blocked (a write to a pipe nobody
// reads): it then ends at once, without finalising.
// A run stopped so exits with 128 + the signal's number, as shells report a process the signal
// ended: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.

#include <string>
#include <vector>

namespace orvalis::app {

void watchForInterrupt();
bool interruptRequested();
// 128 + the number of the first signal that asked to stop; 130 (SIGINT's) before any.
int interruptedStatus();

// While one lives, nothing worth keeping exists yet (a long sound measurement before the first
// frame): a request then ends the process at once, removing the files given, instead of after
// the step in hand. Throws Interrupted when a request came before.
class StopAtOnce {
public:
    explicit StopAtOnce(std::vector<std::string> discard);
    ~StopAtOnce();
    StopAtOnce(const StopAtOnce &) = delete;
    StopAtOnce &operator=(const StopAtOnce &) = delete;
};

}  // namespace orvalis::app
