/*
 * Keeps a plan's submission record and combines it with Slurm's answers and the segment files into
 * a state for each segment and for the join. recordSubmission appends to the record, and the state
 * functions read it afresh on each call, so its order decides which submission is the latest. Job
 * states are looked up in two steps: squeue for work still queued or running, then scontrol, or
 * sacct if scontrol fails, for the rest. The lookups meet through one key, the job id or "A_K" for
 * an array task, which also leads to the log whose last line is shown.
 */
#include "farm/farm_jobs.h"

#include "support/command_line.h"
#include "farm/farm_parts.h"
#include "farm/farm_slurm.h"
#include "support/text.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace orvalis::app {
namespace {

using Json = nlohmann::json;

// The record sits among the segments, so prepareSegmentDir, which counts jobs.json as a plan's
// file, removes it with them when a plan is made again with overwrite.
std::string recordPath(const FarmPlan &plan) { return plan.segmentDir + "/jobs.json"; }

// The last line with something on it; "" for none.
std::string lastLine(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "";
    // The tail is enough: a log can be long.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // Reads at most the last 8192 bytes: a log of 10000 bytes is read from byte 1808. The first
    // line of that tail may be cut, which shows only if no later line has text.
    in.seekg(size > 8192 ? size - 8192 : 0);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line)) {
        // A progress line rewritten in place keeps its last form.
        const size_t carriage = line.find_last_of('\r');
        // What follows the last carriage return is what a terminal would show: "10%\r20%" gives
        // "20%".
        if (carriage != std::string::npos)
            line = line.substr(carriage + 1);
        if (line.find_first_not_of(" \t") != std::string::npos)
            last = line;
    }
    return last;
}

// Job (or "A_K" task) id -> its state, from squeue for what is queued or running.
std::map<std::string, std::string> queuedJobs(const std::vector<std::string> &ids)
{
    std::map<std::string, std::string> states;
    if (ids.empty())
        return states;
    std::string list;
    for (const auto &id : ids)
        list += (list.empty() ? "" : ",") + id;
    // -r lists array tasks one per line, so that a task comes back under the same "A_K" id that
    // segmentStates builds. Without it pending tasks share one line and could not be matched.
    ProgramRun run = runSlurmProgram("squeue", {"-h", "-r", "-j", list, "-o", "%i|%T|%r"});
    if (!run.started || run.status != 0)
        return states;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto fields = split(line, '|');
        // The reason is added to pending jobs alone: "812_3|PENDING|Resources" becomes "PENDING
        // (Resources)" under "812_3", while a running task stays "RUNNING". Lines without exactly
        // three fields are skipped.
        if (fields.size() == 3)
            states[fields[0]] = fields[1] + (fields[1] == "PENDING" && fields[2] != "None" ? " (" + fields[2] + ")" : "");
    }
    return states;
}

// Job or "A_K" id -> its final state, from scontrol while Slurm still remembers the job.
std::map<std::string, std::string> finishedJobs(const std::string &job)
{
    std::map<std::string, std::string> states;
    if (job.empty())
        return states;
    // -o puts each job on one line of Key=Value words, which the loop below relies on to keep the
    // tasks of an array apart.
    ProgramRun run = runSlurmProgram("scontrol", {"show", "job", "-o", job});
    if (!run.started || run.status != 0) {
        // Slurm forgets finished jobs after a while; its accounting, where there is one, does not.
        ProgramRun accounting = runSlurmProgram("sacct", {"-n", "-P", "-X", "-j", job, "-o", "JobID,State"});
        // An empty map means the state is unknown, not that the job failed; the callers then leave
        // the outcome empty.
        if (!accounting.started || accounting.status != 0)
            return states;
        std::istringstream lines(accounting.out);
        for (std::string line; std::getline(lines, line);) {
            const auto fields = split(line, '|');
            if (fields.size() == 2 && !fields[0].empty())
                states[fields[0]] = fields[1];
        }
        return states;
    }
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> fields;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            // Splits at the first equals sign only, so a value may hold more of them: "TRES=cpu=4"
            // is stored as "cpu=4" under "TRES".
            const size_t equals = word.find('=');
            if (equals != std::string::npos)
                fields[word.substr(0, equals)] = word.substr(equals + 1);
        }
        // A task of an array also has a JobId of its own, which the record does not hold. With
        // ArrayJobId 812 and ArrayTaskId 3 the key is "812_3"; a plain job such as the join has
        // neither field and goes by its JobId.
        std::string id = fields.count("ArrayJobId") && fields.count("ArrayTaskId")
                             ? fields["ArrayJobId"] + "_" + fields["ArrayTaskId"]
                             : fields["JobId"];
        std::string state = fields["JobState"];
        if (fields.count("Reason") && fields["Reason"] != "None")
            state += " (" + fields["Reason"] + ")";
        states[id] = state;
    }
    return states;
}

}  // namespace

// Returns the submissions oldest first, as recordSubmission wrote them. A missing record, or one
// that is not a JSON array, reads as no submissions.
std::vector<Submission> readSubmissions(const FarmPlan &plan)
{
    std::vector<Submission> submissions;
    std::ifstream in(recordPath(plan));
    if (!in)
        return submissions;
    // With exceptions turned off, broken JSON gives a discarded value, which the array test below
    // turns away.
    Json root = Json::parse(in, nullptr, false);
    if (!root.is_array())
        return submissions;
    for (const auto &entry : root) {
        if (!entry.is_object())
            continue;
        Submission submission;
        submission.arrayJob = entry.value("array", "");
        submission.joinJob = entry.value("join", "");
        if (entry.contains("segments") && entry["segments"].is_array())
            for (const auto &k : entry["segments"])
                if (k.is_number_integer())
                    submission.segments.push_back(k.get<int>());
        submissions.push_back(submission);
    }
    return submissions;
}

// Rewrites the whole record with the new submission at the end, where joinState looks for the
// latest one.
void recordSubmission(const FarmPlan &plan, const Submission &submission)
{
    Json root = Json::array();
    for (const Submission &old : readSubmissions(plan))
        root.push_back(Json{{"array", old.arrayJob}, {"segments", old.segments}, {"join", old.joinJob}});
    root.push_back(Json{{"array", submission.arrayJob}, {"segments", submission.segments}, {"join", submission.joinJob}});
    const std::string path = recordPath(plan), temporary = path + ".new";
    {
        // The text goes to a second file beside the record, and the inner block closes it before
        // the rename. As the rename replaces the record in one step, a status read meanwhile sees
        // the old list or the new one, not half of one.
        std::ofstream out(temporary, std::ios::trunc);
        out << root.dump(2) << "\n";
        if (!out)
            throw CommandError("cannot write " + temporary + ": " + std::strerror(errno));
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        throw CommandError("cannot write " + path + ": " + std::strerror(errno));
}

// Gives one state per segment of the plan, in plan order, whether or not it was ever submitted.
std::vector<SegmentState> segmentStates(const FarmPlan &plan, bool quick)
{
    const std::vector<Submission> submissions = readSubmissions(plan);
    std::vector<SegmentState> states(plan.segments.size());
    const std::vector<std::string> problems = segmentProblemList(plan, quick);
    std::vector<std::string> arrays;
    // Submissions are walked oldest first and a later match overwrites an earlier one: segment 4
    // sent in array 812 and again in array 830 ends up with job "830_4".
    for (size_t k = 0; k < states.size(); ++k) {
        states[k].problem = problems[k];
        for (const Submission &submission : submissions)
            for (int task : submission.segments)
                if (task == static_cast<int>(k) && !submission.arrayJob.empty())
                    states[k].job = submission.arrayJob + "_" + std::to_string(k);
    }
    for (const Submission &submission : submissions)
        if (!submission.arrayJob.empty())
            arrays.push_back(submission.arrayJob);
    const auto queued = queuedJobs(arrays);
    std::map<std::string, std::string> finished;
    for (const std::string &array : arrays)
        for (const auto &entry : finishedJobs(array))
            finished.insert(entry);
    for (SegmentState &state : states) {
        if (state.job.empty())
            continue;
        // The queue is asked first because scontrol also reports tasks that have not ended; taken
        // from there, a running task would pass for an outcome. A task neither lookup knows keeps
        // both fields empty.
        auto found = queued.find(state.job);
        if (found != queued.end())
            state.queued = found->second;
        else if ((found = finished.find(state.job)) != finished.end())
            state.outcome = found->second;
        // Takes "830_4" apart again into array job "830" and task "4", which name the log.
        const size_t underscore = state.job.find('_');
        state.logLine = lastLine(segmentLogPath(plan, state.job.substr(0, underscore), state.job.substr(underscore + 1)));
    }
    return states;
}

// Looks at the last submission alone: if that one had no join job, the state stays empty even when
// an earlier one had.
JoinState joinState(const FarmPlan &plan)
{
    JoinState state;
    const std::vector<Submission> submissions = readSubmissions(plan);
    if (submissions.empty() || submissions.back().joinJob.empty())
        return state;
    state.job = submissions.back().joinJob;
    const auto queued = queuedJobs({state.job});
    auto found = queued.find(state.job);
    if (found != queued.end()) {
        state.queued = found->second;
    } else {
        const auto finished = finishedJobs(state.job);
        if ((found = finished.find(state.job)) != finished.end())
            state.outcome = found->second;
    }
    state.logLine = lastLine(joinLogPath(plan, state.job));
    return state;
}

}  // namespace orvalis::app
