// `orvalis farm join`: the segments' video by stream copy, one after the other, with the sound
// written once for the whole length, and the 360 metadata.

#include "farm/farm_commands.h"
#include "farm/farm_parts.h"
#include "farm/join_sound.h"
#include "farm/plan_file.h"
#include "farm/segment_joiner.h"
#include "inputs/engine_session.h"
#include "output/output_target.h"
#include "support/command_line.h"
#include "support/console.h"
#include "support/interrupt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace orvalis::app {
namespace {

// Built on the first call and kept, so parsing and the help text use the same table.
const CommandDescription &joinDescription()
{
    static const CommandDescription command{
        "farm join",
        "PLAN [options]",
        "Joins the segments of PLAN into its output, once every segment is complete.",
        "The video is copied as the segments hold it; the sound is written once for the whole length\n"
        "from the plan's camera, so the joins have no gap or click. The output appears under its name\n"
        "only when complete; once it is, the segments are removed. A segment that is missing, damaged,\n"
        "short, in another place or of another plan is named by its number, and inputs changed since\n"
        "the plan make the join refuse.\n",
        {
            {"yes", 'y', ValueKind::None, "", "replace the output if it exists"},
            {"keep-segments", 0, ValueKind::None, "", "keep the segments once joined (they are removed)"},
        }};
    return command;
}

}  // namespace

// Runs every check before it opens the output, then writes sound and video to temporary paths and
// commits the result. Failures leave as exceptions, so a returned 0 means the output was
// committed.
int farmJoinCommand(int argc, char **argv)
{
    ParsedArgs args = parseArguments(joinDescription(), argc, argv);
    if (args.has("help")) {
        printResult(helpText(joinDescription()));
        return 0;
    }
    showEngineOutput(args.has("verbose"));
    if (args.positionals().size() != 1)
        throw UsageError("farm join needs one plan");
    watchForInterrupt();
    const std::string planPath = args.positionals()[0];
    FarmPlan plan = readPlan(planPath);
    // An empty text means nothing changed. This comes before the segment check, which reads every
    // frame and would be wasted on footage that no longer matches.
    std::string changed = changedInputs(plan);
    if (!changed.empty())
        throw CommandError("the inputs changed since the plan was written (" + changed +
                           "); the segments may not show this footage: make a new plan and stitch it again");
    // The full check, not the quick one: frames are read and their digest compared, since a stream
    // copy would carry damage into the output. All bad segments are listed at once, so they can be
    // run again together.
    std::vector<std::string> problems = segmentProblems(plan);
    if (!problems.empty()) {
        std::string text = std::to_string(problems.size()) + " of " + std::to_string(plan.segments.size()) +
                           " segments cannot be joined:";
        for (const auto &problem : problems)
            text += "\n  " + problem;
        throw CommandError(text);
    }
    OutputTarget output(plan.output, args.has("yes"));
    std::string sound;
    // A negative camera number means no sound was asked for. The path is handed on in sound only
    // if writeSound found something to write; an empty one tells the joiner, and the closing note,
    // that the output is silent.
    if (plan.audioCamera >= 0) {
        std::string candidate = output.extraTemporaryPath("sound");
        if (writeSound(plan, candidate)) {
            sound = candidate;
        } else if (!args.has("quiet")) {
            printNote("note: camera " + std::to_string(plan.audioCamera) + "'s video has no sound; the output is silent");
        }
    }
    bool marked = false;
    {
        // The block ends the joiner's life before the commit, so nothing it holds is still open on
        // the temporary file when that gets its final name. What the note needs from it is
        // therefore read into marked first.
        SegmentJoiner joiner(plan, output.temporaryPath(), sound);
        joiner.run();
        marked = joiner.marked();
    }
    output.commit(output.temporaryPath());
    // Segments go only after the commit, so an exception in any step above leaves them in place
    // for another join. One that cannot be removed earns a warning and not an error, because the
    // output is already complete.
    if (!args.has("keep-segments"))
        for (size_t k = 0; k < plan.segments.size(); ++k)
            if (std::remove(segmentPath(plan, static_cast<int>(k)).c_str()) != 0)
                printNote("warning: cannot remove " + segmentPath(plan, static_cast<int>(k)) + ": " + std::strerror(errno));
    if (!args.has("quiet"))
        printNote("wrote " + plan.output + ": " + std::to_string(plan.totalFrames) + " frames from " +
                  std::to_string(plan.segments.size()) + " segments" + (sound.empty() ? "" : ", with sound") +
                  (marked ? ", marked as 360 video" : ""));
    return 0;
}

}  // namespace orvalis::app
