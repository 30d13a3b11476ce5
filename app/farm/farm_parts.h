#pragma once
// The segment folder of a plan: made empty of older segments when planning, and checked
// segment by segment before a join.

#include "farm/plan_file.h"

#include <string>
#include <vector>

namespace orvalis::app {

// Creates the folder; segments, logs, scripts and the job record of an earlier plan in it are
// removed with overwrite, else refused.
void prepareSegmentDir(const FarmPlan &plan, bool overwrite);

// Removes what killed tries of segment index left (its hidden partial files): Slurm runs one try
// of a task at a time. Returns how many were removed.
int removeStalePartials(const FarmPlan &plan, int index);

// One line per segment that cannot be joined ("segment 2 (frames 30-44): missing ..."); empty
// when every segment is complete.
std::vector<std::string> segmentProblems(const FarmPlan &plan);
// Per segment, what keeps it from being joined ("missing", "was made for another plan", ...), "" when whole;
// quick: from the segments' stamps alone, without reading their frames.
std::vector<std::string> segmentProblemList(const FarmPlan &plan, bool quick = false);

}  // namespace orvalis::app
