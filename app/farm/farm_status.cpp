// `orvalis farm status`: per segment whether it is done, queued, running or failed (with its
// log's last line), and the join's state, from the segment folder and what Slurm still knows.

#include "support/command_line.h"
#include "support/console.h"
#include "farm/farm_jobs.h"
#include "farm/plan_file.h"
#include "support/real_path.h"
#include "support/text.h"

#include <sys/stat.h>

namespace orvalis::app {
namespace {

const CommandDescription &statusDescription()
{
    static const CommandDescription command{
        "farm status",
        "PLAN",
        "Says where the segments and the join of PLAN stand.",
        "A segment is done when its file's stamp says it is this plan's and whole (the join reads its\n"
        "frames to make sure); otherwise its task's state comes from squeue while it is queued or\n"
        "running, and from scontrol (or sacct) while Slurm remembers it, with the last line of its\n"
        "latest log. Exit status 0 when the output is written, 3 while jobs are queued or running, 1\n"
        "when something failed or was never submitted.\n",
        {}};
    return command;
}

// Both ends are inclusive, hence the minus one: 50 frames from 100 read as frames 100-149.
std::string frames(const PlanSegment &segment)
{
    return "frames " + std::to_string(segment.firstFrame) + "-" + std::to_string(segment.firstFrame + segment.frames - 1);
}

// Slurm's state word in lower case, its reason (in brackets) as Slurm writes it.
std::string lower(std::string text)
{
    // Stops at the first space: PENDING (Priority) becomes pending (Priority).
    for (size_t i = 0; i < text.size() && text[i] != ' '; ++i)
        text[i] = static_cast<char>(tolower(static_cast<unsigned char>(text[i])));
    return text;
}

std::string firstWord(const std::string &text) { return text.substr(0, text.find(' ')); }

}  // namespace

// Gathers the states of the segments and the join first, then builds the report as one text and
// prints it at the end. The exit status comes from two flags: written, whether the output exists,
// and busy, whether the join or an unfinished segment has a queue state.
int farmStatusCommand(int argc, char **argv)
{
    ParsedArgs args = parseArguments(statusDescription(), argc, argv);
    if (args.has("help")) {
        printResult(helpText(statusDescription()));
        return 0;
    }
    if (args.positionals().size() != 1)
        throw UsageError("farm status needs one plan");
    const std::string planPath = absolutePath(args.positionals()[0]);
    const FarmPlan plan = readPlan(planPath);
    struct stat status {};
    const bool written = stat(plan.output.c_str(), &status) == 0;
    // The stamps say enough here; the join reads every frame.
    const std::vector<SegmentState> segments = segmentStates(plan, true);
    const JoinState join = joinState(plan);
    bool busy = !join.queued.empty();
    std::string text = planPath + ": " + std::to_string(plan.segments.size()) + " segments of " +
                       std::to_string(plan.totalFrames) + " frames into " + plan.output +
                       (written ? "" : " (not written yet)") + "\n";
    for (size_t k = 0; k < segments.size(); ++k) {
        const SegmentState &s = segments[k];
        std::string line = "segment " + std::to_string(k) + " (" + frames(plan.segments[k]) + "): ";
        const std::string job = s.job.empty() ? "" : " (job " + s.job + ")";
        // The order of these tests matters. A file with no problem counts as done even if a job
        // for it is still queued, and a queue state wins over an outcome or a log line.
        if (s.problem.empty()) {
            line += "done";
        } else if (!s.queued.empty()) {
            line += lower(s.queued) + job;
            busy = true;
        } else if (!s.job.empty()) {
            // A job is known but no longer queued, and the file still has a problem. The outcome
            // is cut to its first word, and the log's last line is preferred to the file's problem
            // as the explanation.
            line += (s.outcome.empty() ? "failed" : lower(firstWord(s.outcome))) + job + ": " +
                    (s.logLine.empty() ? s.problem : s.logLine);
        } else if (s.problem.rfind("missing", 0) == 0) {
            // No job is known here. Once the output exists, a missing segment is taken as cleared
            // away by the join and not as a failure.
            line += written ? "removed after the join" : "missing (not submitted)";
        } else {
            line += s.problem;
        }
        text += line + "\n";
    }
    std::string line = "join: ";
    // An output without a known join job counts as done, but a queued join is reported as queued
    // even when an output is already there.
    if (join.job.empty())
        line += written ? "done" : "not submitted";
    else if (!join.queued.empty())
        line += lower(join.queued) + " (job " + join.job + ")";
    else if (written)
        line += "done (job " + join.job + ")" + (join.logLine.empty() ? "" : ": " + join.logLine);
    else if (join.outcome.find("DependencyNeverSatisfied") != std::string::npos)
        line += "cancelled by Slurm (job " + join.job + "): a segment failed";
    else
        line += (join.outcome.empty() ? "did not complete" : lower(join.outcome)) + " (job " + join.job + ")" +
                (join.logLine.empty() ? "" : ": " + join.logLine);
    printResult(text + line + "\n");
    // The output decides first: 0 even if jobs are still queued. Without it, a failed segment
    // beside a running one gives 3, and 1 comes only when nothing is queued or running.
    return written ? 0 : busy ? 3 : 1;
}

}  // namespace orvalis::app
