#pragma once
// The Slurm side of a farm plan: the batch scripts of the segments (one job array) and of the
// join (a job that waits for the array), and their submission through sbatch.

#include "plan_file.h"

#include <string>
#include <vector>

namespace orvalis::app {

struct SlurmOptions {
    std::string orvalis;        // the command as the nodes run it (absolute path)
    std::string planPath;       // absolute
    std::string partition;      // "" for the cluster's default
    std::string timeLimit;      // sbatch's --time, "" for the default
    int gpusPerTask = 0;        // 0: ask for none
    int cpusPerTask = 0;        // 0: the default
    std::vector<std::string> extra;  // more sbatch arguments, given to both jobs
    bool replaceOutput = false;      // the join replaces an existing output
};

std::string segmentScript(const FarmPlan &plan, const SlurmOptions &options);
std::string joinScript(const FarmPlan &plan, const SlurmOptions &options);

// A word for a shell script, single-quoted where needed.
std::string shellWord(const std::string &word);

}  // namespace orvalis::app
