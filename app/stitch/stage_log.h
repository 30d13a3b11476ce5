#pragma once
// The start-up stages' times, taken from whichever thread runs a stage, for --verbose.

#include "stitch/stitch_pipeline.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace orvalis::app {

class StageLog {
public:
    explicit StageLog(std::vector<StageTime> &into) : into_(into) {}

    // Runs work as the stage called name and keeps when it began and ended (also when it throws).
    template <typename Work>
    void run(const char *name, Work &&work)
    {
        const double start = now();
        struct Closing {
            StageLog &log;
            const char *name;
            double start;
            ~Closing() { log.add(name, start, log.now()); }
        } closing{*this, name, start};
        work();
    }

    void add(const char *name, double start, double end);
    // Seconds since the process started.
    double now() const;

private:
    std::mutex mutex_;
    std::vector<StageTime> &into_;
};

// One line of the stages in the order they began, e.g. "inputs 0.000-0.101 s, decoders ...".
std::string stagesText(const std::vector<StageTime> &stages);

}  // namespace orvalis::app
