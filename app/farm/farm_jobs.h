#pragma once
// The jobs a plan was submitted as (jobs.json in its segment folder: each submission's array job,
// its segments and its join job), and what Slurm and the segment folder say of them now.

#include "farm/plan_file.h"

#include <string>
#include <vector>

namespace orvalis::app {

struct Submission {
    std::string arrayJob;        // "" when only the join was submitted
    std::vector<int> segments;   // the array's tasks
    std::string joinJob;
};

std::vector<Submission> readSubmissions(const FarmPlan &plan);
// Adds one; throws CommandError when the record cannot be written.
void recordSubmission(const FarmPlan &plan, const Submission &submission);

// Where things stand, for `farm status`, `resume` and `submit --wait`.
struct SegmentState {
    std::string problem;   // "" when the segment is whole
    std::string queued;    // Slurm's state while queued or running ("PENDING", "RUNNING"), else ""
    std::string job;       // "A_K" of the latest submission holding it, "" if never submitted
    std::string outcome;   // Slurm's final state when it still knows it ("FAILED", "TIMEOUT", ...)
    std::string logLine;   // the last line of its latest log, "" if none
};
struct JoinState {
    std::string job;       // of the latest submission, "" if never submitted
    std::string queued;    // "PENDING" (with its reason), "RUNNING", or ""
    std::string outcome;   // Slurm's final state when known
    std::string logLine;
};

// quick: a segment is taken as whole from its stamp, its frames unread.
std::vector<SegmentState> segmentStates(const FarmPlan &plan, bool quick = false);
JoinState joinState(const FarmPlan &plan);

}  // namespace orvalis::app
