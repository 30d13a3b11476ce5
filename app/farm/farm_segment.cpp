// One segment of a farm plan: what each task of the job array runs.

#include "stitch/interpolation_name.h"
#include "OrvalisEngine.h"
#include "commands/commands.h"
#include "support/console.h"
#include "farm/farm_commands.h"
#include "farm/farm_parts.h"
#include "output/output_colour.h"
#include "farm/plan_file.h"
#include "stitch/stitch_report.h"
#include "support/text.h"

#include <cstdio>
#include <cstdlib>

namespace orvalis::app {
namespace {

// "K/N", "/N" or "" (K then from the job array); N must match the plan when given.
int segmentIndex(const ParsedArgs &args, const FarmPlan &plan)
{
    const long count = static_cast<long>(plan.segments.size());
    std::string text = args.value("segment");
    std::string index = text, total;
    size_t slash = text.find('/');
    if (slash != std::string::npos) {
        index = text.substr(0, slash);
        total = text.substr(slash + 1);
    }
    long n = 0, k = 0;
    if (!total.empty() && (!parseInt(total, &n) || n != count))
        throw UsageError("--segment " + text + ": the plan has " + std::to_string(count) + " segments");
    if (index.empty()) {
        const char *task = std::getenv("SLURM_ARRAY_TASK_ID");
        if (!task)
            throw UsageError("--segment needs K/N (or K from SLURM_ARRAY_TASK_ID, which is not set)");
        index = task;
    }
    if (!parseInt(index, &k) || k < 0 || k >= count)
        throw UsageError("segment '" + index + "': the plan's segments are 0 to " + std::to_string(count - 1));
    return static_cast<int>(k);
}

}  // namespace

int encoderTypeOfCodec(const std::string &codec)
{
    if (codec == "h264")
        return ENCODER_H264;
    if (codec == "wmv")
        return ENCODER_WMV1;
    if (codec == "nv12")
        return ENCODER_NV12;
    if (codec == "hevc")
        return ENCODER_HEVC;
    if (codec == "hevc10")
        return ENCODER_HEVC_MAIN10;
    return -1;
}

std::string codecOfEncoderType(int type)
{
    switch (type) {
    case ENCODER_H264:
        return "h264";
    case ENCODER_WMV1:
        return "wmv";
    case ENCODER_NV12:
        return "nv12";
    case ENCODER_HEVC:
        return "hevc";
    case ENCODER_HEVC_MAIN10:
        return "hevc10";
    default:
        return "";
    }
}

int stitchSegmentCommand(const ParsedArgs &args)
{
    if (!args.has("plan"))
        throw UsageError("--segment needs --plan PLAN");
    if (!args.positionals().empty())
        throw UsageError("a segment takes everything from its plan: no project or videos");
    FarmPlan plan = readPlan(args.value("plan"));
    const int k = segmentIndex(args, plan);
    std::string changed = changedInputs(plan);
    if (!changed.empty())
        throw CommandError("the inputs changed since the plan was written (" + changed +
                           "); make a new plan: its segments would mix two versions of the footage");

    StitchSettings settings;
    settings.project = plan.project;
    settings.videos = plan.imageVideos;
    const PlanSegment &segment = plan.segments[k];
    settings.output = segmentPath(plan, k);
    settings.width = plan.width;
    settings.height = plan.height;
    settings.layout = plan.layout;
    const int type = encoderTypeOfCodec(plan.codec);
    if (type < 0)
        throw CommandError("the plan's codec '" + plan.codec + "' is not one this orvalis writes");
    // The plan's codec is already the one for its size, so every segment gets the same encoder.
    settings.codec.encoderType = type;
    settings.codec.tenBit = type == ENCODER_HEVC_MAIN10;
    settings.render = renderPathFromName(plan.render);
    settings.interpolation = interpolationFromName(plan.interpolation);
    settings.orientation = plan.orientation;
    settings.geometry = plan.geometry;
    settings.exposure = plan.exposure;
    settings.encoding = plan.encoding;
    settings.colour = outputMatrixFromName(plan.colour);
    // The offsets were measured once for the plan; a segment never measures them again.
    settings.offsetSource = OffsetSource::Given;
    settings.offsets = plan.offsets;
    settings.audioCamera = -1;  // the join writes the sound once for the whole length
    settings.start = plan.start;
    settings.halfRate = plan.halfRate;
    settings.rate = {plan.rateNumerator, plan.rateDenominator};
    settings.firstFrame = segment.firstFrame;
    settings.frameLimit = segment.frames;
    settings.segment = true;
    settings.stamp.plan = plan.fingerprint;
    settings.stamp.index = k;
    settings.stamp.count = static_cast<int>(plan.segments.size());
    settings.overwrite = true;  // a retried task replaces what a failed try left
    settings.quiet = args.has("quiet");
    settings.logEvery = 60;  // a task's log: a line a minute
    std::string label = "segment " + std::to_string(k) + "/" + std::to_string(plan.segments.size()) + " (frames " +
                        std::to_string(segment.firstFrame) + "-" +
                        std::to_string(segment.firstFrame + segment.frames - 1) + ")";
    if (!settings.quiet)
        printNote(label + " -> " + settings.output);
    // A try killed outright (a time limit's SIGKILL, a node lost) could not clean up after itself.
    const int stale = removeStalePartials(plan, k);
    if (stale > 0 && !settings.quiet)
        printNote("removed " + std::to_string(stale) + " partial file" + (stale == 1 ? "" : "s") +
                  " of an earlier try of this segment");
    StitchReport report = runStitch(settings);
    // A short segment was not put under its name.
    if (report.interrupted || report.framesWritten != segment.frames) {
        if (report.interrupted)
            throw Interrupted(label + ": interrupted; no segment written");
        throw CommandError(label + ": only " + std::to_string(report.framesWritten) + " of " +
                           std::to_string(segment.frames) + " frames could be stitched (a camera ended early)");
    }
    printStitchReport(settings, report);
    return 0;
}

}  // namespace orvalis::app
