#include "farm_slurm.h"

namespace orvalis::app {
namespace {

std::string directives(const SlurmOptions &options)
{
    std::string text;
    if (!options.partition.empty())
        text += "#SBATCH --partition=" + options.partition + "\n";
    if (!options.timeLimit.empty())
        text += "#SBATCH --time=" + options.timeLimit + "\n";
    if (options.cpusPerTask > 0)
        text += "#SBATCH --cpus-per-task=" + std::to_string(options.cpusPerTask) + "\n";
    return text;
}

}  // namespace

std::string shellWord(const std::string &word)
{
    bool plain = !word.empty();
    for (char c : word)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' ||
              c == ':' || c == ',' || c == '='))
            plain = false;
    if (plain)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string segmentScript(const FarmPlan &plan, const SlurmOptions &options)
{
    const std::string count = std::to_string(plan.segments.size());
    std::string text = "#!/bin/bash\n"
                       "#SBATCH --job-name=orvalis-segments\n"
                       "#SBATCH --array=0-" +
                       std::to_string(plan.segments.size() - 1) +
                       "\n"
                       "#SBATCH --output=" +
                       plan.segmentDir +
                       "/slurm-segment-%a.log\n"
                       // A node that fails takes its task back to the queue.
                       "#SBATCH --requeue\n" +
                       directives(options);
    if (options.gpusPerTask > 0)
        text += "#SBATCH --gpus-per-task=" + std::to_string(options.gpusPerTask) + "\n";
    std::string run = shellWord(options.orvalis) + " stitch --plan " + shellWord(options.planPath) +
                      " --segment \"${SLURM_ARRAY_TASK_ID}/" + count + "\" -q";
    text += "# One segment of the plan; a try that fails is run once more before the task fails.\n" + run +
            " && exit 0\n"
            "echo \"orvalis: segment ${SLURM_ARRAY_TASK_ID} failed (exit status $?); trying it once more\" >&2\n"
            "exec " +
            run + "\n";
    return text;
}

std::string joinScript(const FarmPlan &plan, const SlurmOptions &options)
{
    return "#!/bin/bash\n"
           "#SBATCH --job-name=orvalis-join\n"
           "#SBATCH --output=" +
           plan.segmentDir + "/slurm-join.log\n" + directives(options) + "exec " + shellWord(options.orvalis) +
           " farm join " + shellWord(options.planPath) + (options.replaceOutput ? " -y" : "") + "\n";
}

}  // namespace orvalis::app
