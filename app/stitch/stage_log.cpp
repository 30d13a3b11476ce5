/*
 * Gathers named time spans from several threads into one list and writes them as a line of text.
 */
#include "stitch/stage_log.h"

#include "stitch/stitch_run.h"
#include "support/text.h"

#include <algorithm>

namespace orvalis::app {

const RunClock::time_point processStart = RunClock::now();

void StageLog::add(const char *name, double start, double end)
{
    // The encoder stage of a CPU stitch runs beside other stages, so two threads can add at once.
    std::lock_guard<std::mutex> lock(mutex_);
    into_.push_back({name, start, end});
}

double StageLog::now() const { return secondsSince(processStart); }

std::string stagesText(const std::vector<StageTime> &stages)
{
    // Stages are added as they end, so overlapping ones may stand out of starting order; sorting a
    // copy leaves the report's list alone.
    std::vector<StageTime> ordered = stages;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const StageTime &a, const StageTime &b) { return a.start < b.start; });
    std::string text;
    for (const StageTime &stage : ordered) {
        if (!text.empty())
            text += ", ";
        text += stage.name + " " + fixed(stage.start, 3) + "-" + fixed(stage.end, 3);
    }
    return text + " s";
}

}  // namespace orvalis::app
