/*
 * Builds the scripts and argument lists that put a farm plan on Slurm, and runs Slurm's programs
 * as child processes. The script functions return text and the argument functions return sbatch
 * options, both ending with the same two helpers for resources and shared options. submitJob hands
 * one such list to runSlurmProgram and returns the job id. The join's dependency needs the array's
 * id, so the array has to be submitted first. Nothing here keeps state between calls.
 */
#include "farm/farm_slurm.h"

#include "support/command_line.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wordexp.h>

extern char **environ;

namespace orvalis::app {
namespace {

void addResources(std::vector<std::string> &words, const SlurmResources &resources)
{
    if (!resources.partition.empty())
        words.push_back("--partition=" + resources.partition);
    if (!resources.timeLimit.empty())
        words.push_back("--time=" + resources.timeLimit);
    if (!resources.memory.empty())
        words.push_back("--mem=" + resources.memory);
    if (resources.cpusPerTask > 0)
        words.push_back("--cpus-per-task=" + std::to_string(resources.cpusPerTask));
    if (resources.gpusPerTask > 0)
        words.push_back("--gpus-per-task=" + std::to_string(resources.gpusPerTask));
}

void addShared(std::vector<std::string> &words, const SlurmOptions &options)
{
    if (!options.account.empty())
        words.push_back("--account=" + options.account);
    if (!options.qos.empty())
        words.push_back("--qos=" + options.qos);
    words.insert(words.end(), options.extra.begin(), options.extra.end());
}

std::string trimmed(std::string text)
{
    while (!text.empty() && isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

}  // namespace

std::string shellWord(const std::string &word)
{
    // An empty word is not plain: unquoted it would vanish from the command line, so it comes out
    // as a pair of quotes.
    bool plain = !word.empty();
    for (char c : word)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' ||
              c == ':' || c == ',' || c == '=' || c == '%'))
            plain = false;
    if (plain)
        return word;
    std::string quoted = "'";
    // A single quote can't be escaped inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> shellWords(const std::string &text)
{
    wordexp_t words{};
    // No command substitution, no unset variables: the words as written, quotes removed.
    const int code = wordexp(text.c_str(), &words, WRDE_NOCMD | WRDE_UNDEF);
    if (code != 0) {
        // wordexp may have allocated some words before it ran out of memory; after the other
        // errors there is nothing to free.
        if (code == WRDE_NOSPACE)
            wordfree(&words);
        throw UsageError("--sbatch-args '" + text + "': " +
                         (code == WRDE_BADCHAR ? std::string("quote | & ; < > ( ) { } and newlines")
                          : code == WRDE_CMDSUB ? std::string("no command substitution")
                          : code == WRDE_BADVAL ? std::string("an unset variable")
                                                : std::string("unbalanced quotes")));
    }
    std::vector<std::string> result(words.we_wordv, words.we_wordv + words.we_wordc);
    wordfree(&words);
    return result;
}

std::string segmentLogPath(const FarmPlan &plan, const std::string &arrayJob, const std::string &task)
{
    // Slurm fills in %A and %a itself when it opens the log, so a later call with the ids gives
    // the same name: job 812, task 3 is segment-812_3.log.
    return plan.segmentDir + "/segment-" + (arrayJob.empty() ? "%A" : arrayJob) + "_" + (task.empty() ? "%a" : task) +
           ".log";
}

std::string joinLogPath(const FarmPlan &plan, const std::string &job)
{
    return plan.segmentDir + "/join-" + (job.empty() ? "%j" : job) + ".log";
}

std::string segmentScript(const FarmPlan &plan, const SlurmOptions &options)
{
    const std::string count = std::to_string(plan.segments.size());
    // The task id stays a variable that bash expands in each task, while the count is fixed now.
    // segmentIndex compares that count with the plan it reads, so a plan rewritten with another
    // number of segments is refused.
    const std::string run = shellWord(options.orvalis) + " stitch --plan " + shellWord(options.planPath) +
                            " --segment \"${SLURM_ARRAY_TASK_ID}/" + count + "\"";
    // The first try runs without exec so that the shell survives to start the second. The second
    // replaces the shell, so its exit status becomes the task's, which the join's afterok
    // dependency looks at.
    return "#!/bin/bash\n"
           "# One segment of the plan; a try that fails is run once more before the task fails.\n" +
           run +
           " && exit 0\n"
           "echo \"orvalis: segment ${SLURM_ARRAY_TASK_ID} failed (exit status $?); trying it once more\" >&2\n"
           "exec " +
           run + "\n";
}

std::string joinScript(const FarmPlan &, const SlurmOptions &options)
{
    return "#!/bin/bash\nexec " + shellWord(options.orvalis) + " farm join " + shellWord(options.planPath) +
           (options.replaceOutput ? " -y" : "") + (options.keepSegments ? " --keep-segments" : "") + "\n";
}

std::vector<std::string> segmentArguments(const FarmPlan &plan, const SlurmOptions &options,
                                          const std::vector<int> &segments)
{
    std::string list;
    for (size_t i = 0; i < segments.size(); ++i) {
        // Runs of consecutive segments as ranges: the whole plan is "0-N".
        size_t j = i;
        // j moves to the last segment of the run that starts at i. Segments 0, 1, 2, 5, 7, 8 give
        // 0-2,5,7-8; only neighbours in the list are merged, so an unsorted list gives more
        // pieces.
        while (j + 1 < segments.size() && segments[j + 1] == segments[j] + 1)
            ++j;
        list += (list.empty() ? "" : ",") + std::to_string(segments[i]) +
                (j > i ? "-" + std::to_string(segments[j]) : "");
        i = j;
    }
    // A node that fails takes its task back to the queue.
    std::vector<std::string> words{"--parsable", "--job-name=" + options.jobName, "--array=" + list,
                                   "--output=" + segmentLogPath(plan, "", ""), "--requeue"};
    addResources(words, options.segments);
    addShared(words, options);
    return words;
}

std::vector<std::string> joinArguments(const FarmPlan &plan, const SlurmOptions &options, const std::string &arrayJob)
{
    std::vector<std::string> words{"--parsable", "--job-name=" + options.jobName + "-join",
                                   "--output=" + joinLogPath(plan, "")};
    // afterok holds the join until every task of the array has ended with status 0. Once one has
    // failed for good that can't happen, and the second option has Slurm cancel the join instead
    // of leaving it pending.
    if (!arrayJob.empty()) {
        words.push_back("--dependency=afterok:" + arrayJob);
        words.push_back("--kill-on-invalid-dep=yes");
    }
    addResources(words, options.join);
    addShared(words, options);
    return words;
}

ProgramRun runSlurmProgram(const std::string &program, const std::vector<std::string> &arguments)
{
    ProgramRun run;
    int out[2], err[2];
    if (pipe(out) != 0)
        throw CommandError("cannot run " + program + ": " + std::strerror(errno));
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        throw CommandError("cannot run " + program + ": " + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv points into the strings of words, so words must not change between here and the spawn.
    std::vector<char *> argv;
    for (auto &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends have to go, or read would never see end of file and drain would not
    // return. After a failed spawn this lets both drains end at once.
    close(out[1]);
    close(err[1]);
    // The two pipes in turn: Slurm's programs write little, far below a pipe's buffer on stderr.
    auto drain = [](int fd, std::string &into) {
        char chunk[4096];
        ssize_t got = 0;
        while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0)
                into.append(chunk, static_cast<size_t>(got));
        close(fd);
    };
    drain(out[0], run.out);
    drain(err[0], run.err);
    if (spawned != 0)
        return run;
    run.started = true;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal gets the shell's convention: SIGKILL, 9, gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string submitJob(const std::vector<std::string> &arguments)
{
    ProgramRun run = runSlurmProgram("sbatch", arguments);
    if (!run.started)
        throw CommandError("cannot run sbatch (is Slurm installed?)");
    if (run.status != 0)
        throw CommandError("sbatch refused the job: " + trimmed(run.err.empty() ? run.out : run.err));
    // The newline is cut first, then anything from a semicolon on: 4711;alpha gives 4711. Without
    // a semicolon find returns npos and the whole text is kept.
    const std::string id = trimmed(run.out);
    return id.substr(0, id.find(';'));  // "id;cluster" on federated clusters
}

}  // namespace orvalis::app
