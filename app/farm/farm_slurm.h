#pragma once
// The Slurm side of a farm plan: the batch scripts of the segments (one job array) and of the
// join (a job that waits for the array), the sbatch command lines that submit them, and the few
// Slurm programs the farm asks about its jobs (squeue, scontrol, scancel).

#include "farm/plan_file.h"

#include <string>
#include <vector>

namespace orvalis::app {

// What one job asks for; "" or 0 for the cluster's default.
struct SlurmResources {
    std::string partition, timeLimit, memory;
    int cpusPerTask = 0, gpusPerTask = 0;
};

struct SlurmOptions {
    std::string orvalis;        // the command as the nodes run it (absolute path)
    std::string planPath;       // absolute
    std::string jobName;        // of the array; the join's adds "-join"
    std::string account, qos;   // both jobs'
    SlurmResources segments, join;
    std::vector<std::string> extra;  // more sbatch arguments, given to both jobs
    bool replaceOutput = false;      // the join replaces an existing output
    bool keepSegments = false;       // the join leaves the segments
};

// The scripts; the paths and resources go on sbatch's command line (below), not in them.
std::string segmentScript(const FarmPlan &plan, const SlurmOptions &options);
std::string joinScript(const FarmPlan &plan, const SlurmOptions &options);
// sbatch's arguments before the script: the array of the given segments, and the join after the
// array job (none: the join alone, when every segment is already there).
std::vector<std::string> segmentArguments(const FarmPlan &plan, const SlurmOptions &options,
                                          const std::vector<int> &segments);
std::vector<std::string> joinArguments(const FarmPlan &plan, const SlurmOptions &options, const std::string &arrayJob);

// Where the tasks' logs go: segment K of array job A, the join of job J ("%A", "%a", "%j" patterns
// when the ids are "").
std::string segmentLogPath(const FarmPlan &plan, const std::string &arrayJob, const std::string &task);
std::string joinLogPath(const FarmPlan &plan, const std::string &job);

// --sbatch-args: words as the shell splits them (quotes, backslashes), no expansion. Throws UsageError.
std::vector<std::string> shellWords(const std::string &text);
// A word for a shell script, single-quoted where needed.
std::string shellWord(const std::string &word);

struct ProgramRun {
    bool started = false;  // false: the program is not installed
    int status = -1;
    std::string out, err;
};
// Runs a program found on PATH with arguments, its output captured.
ProgramRun runSlurmProgram(const std::string &program, const std::vector<std::string> &arguments);
// Submits by sbatch --parsable; the job id, or CommandError with sbatch's complaint.
std::string submitJob(const std::vector<std::string> &arguments);

}  // namespace orvalis::app
