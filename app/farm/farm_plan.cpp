// `orvalis farm plan`: measures what every segment must share, once, and writes the plan.

#include "stitch/interpolation_name.h"
#include "OrvalisEngine.h"
#include "inputs/audio_offsets.h"
#include "inputs/camera_sources.h"
#include "inputs/chapter_list.h"
#include "support/console.h"
#include "inputs/engine_session.h"
#include "farm/farm_commands.h"
#include "farm/farm_parts.h"
#include "inputs/media_probe.h"
#include "output/output_target.h"
#include "farm/plan_file.h"
#include "support/real_path.h"
#include "inputs/project_summary.h"
#include "support/text.h"
#include "inputs/video_inputs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalis::app {
namespace {

// The options are the stitch command's own, copied, so an option added there is accepted here
// without further work. Its value still has to be carried into the plan for a segment to see it.
const CommandDescription &planDescription()
{
    static const CommandDescription command = [] {
        CommandDescription plan{
            "farm plan",
            "PROJECT VIDEO... -o OUT --segments N [stitch options]",
            "Plans the stitch of OUT as N segments of output frames, to run as independent tasks (see\n"
            "'orvalis farm submit') and be joined into the file one 'orvalis stitch' would write.",
            "The offsets are measured (--sync) or taken (--offsets) once, here; every segment uses them.\n"
            "The plan (JSON) records the project, videos and chapters with their size, modification time\n"
            "and fingerprint, the offsets, the output's size, codec and the segments' frame ranges, all\n"
            "paths absolute. Inputs that change afterwards make submit, the segments and the join refuse\n"
            "to run. On a cluster, the inputs, the plan and the segment folder must be on storage that\n"
            "every node sees under the same path.\n",
            {}};
        // The stitch's "plan" names a plan to read, whereas the one added below names where to
        // write it. Both rows under one name would clash, so the first is left out, along with
        // those for a single segment and for previews.
        for (const OptionRow &option : stitchCommandDescription().options)
            if (option.name != "plan" && option.name != "segment" && option.name != "preview" &&
                option.name != "preview-frame")
                plan.options.push_back(option);
        // Only the copy's help changes; the stitch command keeps its own text.
        for (OptionRow &option : plan.options)
            if (option.name == "output")
                option.help = "the video the join writes (required); a file, not standard output";
        plan.options.push_back({"segments", 0, ValueKind::Required, "N", "how many segments (required)"});
        plan.options.push_back({"plan", 0, ValueKind::Required, "PLAN", "where to write the plan (default: OUT.plan.json)"});
        plan.options.push_back({"segment-dir", 0, ValueKind::Required, "DIR", "where the segments go (default: OUT.segments)"});
        return plan;
    }();
    return command;
}

// An absolute path for a file that may not exist yet: its directory resolved.
std::string absoluteOutputPath(const std::string &path)
{
    // Three cases: "x.mp4" has the current folder, "/x.mp4" has the root, and "clips/x.mp4" has
    // "clips". Only the folder is resolved, since the file itself may not exist yet.
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path ending in a slash leaves no name: "clips/" is refused here, which is why planPlaces
    // trims the segment folder before calling.
    if (base.empty())
        throw UsageError(path + " names a directory, not a file");
    std::string resolved = absolutePath(dir);
    // A root folder is turned into empty text, so that "/x.mp4" does not come out as "//x.mp4".
    return (resolved == "/" ? "" : resolved) + "/" + base;
}

// Writes to a temporary path and commits at the end, so a failed write throws before the final
// name is reached.
void writeTextFile(const std::string &path, const std::string &text, bool overwrite)
{
    OutputTarget target(path, overwrite);
    {
        // The flush brings out write errors that the buffer would hide until the stream closes,
        // when nobody tests for them. The block closes the stream before the commit.
        std::ofstream out(target.temporaryPath(), std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out)
            throw CommandError("cannot write " + path + ": " + std::strerror(errno));
    }
    target.commit(target.temporaryPath());
}

// The plan's videos as the stitch assigns them, written down with absolute paths,
// one per image, so that every segment assigns them the same way wherever it runs. Returns the
// videos as opened.
std::vector<VideoInput> planInputs(const StitchSettings &settings, const ProjectSummary &project, FarmPlan &plan,
                                   ChapterLists &chapterLists)
{
    // Fills plan.files, plan.imageVideos and plan.videos, which the later steps count and compare
    // against, so this has to come before planPlaces, planSettings and planFrames.
    CameraSources sources = assignVideos(settings.videos, project, settings.project);
    // The chapters are found once, here: the plan names every file.
    if (settings.detectChapters)
        addFollowingChapters(sources);
    std::vector<VideoInput> inputs = openVideoInputs(sources, project, true, chapterLists);
    std::vector<std::string> arguments;
    for (const VideoSource &source : sources.videos) {
        // One video becomes one argument: its chapters joined by commas, then the track if it is
        // not 0. Two chapters on track 1 give "/v/a.mp4,/v/b.mp4#1". Every chapter is also listed
        // on its own in plan.files.
        std::string argument;
        for (const auto &file : source.files) {
            PlanInput input = describeInput(absolutePath(file));
            argument += (argument.empty() ? "" : ",") + input.path;
            plan.files.push_back(input);
        }
        if (source.track > 0)
            argument += "#" + std::to_string(source.track);
        arguments.push_back(argument);
    }
    // Goes by image and not by video: a video that serves several images is repeated, once for
    // each. With videos A and B and the assignment 0, 0, 1 the list is A, A, B.
    for (int video : sources.videoOfImage)
        plan.imageVideos.push_back(arguments[video]);
    // Pairs the two lists by index, so inputs must be in the same order as sources.videos.
    for (size_t v = 0; v < inputs.size(); ++v)
        plan.videos.push_back({arguments[v], inputs[v].track, inputs[v].upright});
    return inputs;
}

// Where the plan writes: the output, the segments' folder, and the plan itself (returned).
std::string planPlaces(const ParsedArgs &args, const StitchSettings &settings, FarmPlan &plan)
{
    // Made absolute first, because the comparison below is with absolute paths and the default
    // segment folder is named from it. The comparison also covers the project file, which is in
    // plan.files as well.
    plan.output = absoluteOutputPath(settings.output);
    for (const auto &file : plan.files)
        if (file.path == plan.output)
            throw UsageError("the output " + settings.output + " is one of the videos; write the stitch to another file");
    // Absolute, so that a submit or a join from another folder (or a node) finds them; named from
    // the whole output name, so that x.mp4 and x.avi keep apart.
    const std::string planPath =
        absoluteOutputPath(args.has("plan") ? args.value("plan") : settings.output + ".plan.json");
    std::string segmentDir = args.has("segment-dir") ? args.value("segment-dir") : plan.output + ".segments";
    // "segs//" becomes "segs", so that absoluteOutputPath finds a name after the last slash. A
    // lone "/" is kept by the size test and then refused there.
    while (segmentDir.size() > 1 && segmentDir.back() == '/')
        segmentDir.pop_back();
    plan.segmentDir = absoluteOutputPath(segmentDir);
    return planPath;
}

// The settings a segment stitches with, as the plan records them.
void planSettings(const ParsedArgs &args, const StitchSettings &settings, const ProjectSummary &project, FarmPlan &plan)
{
    // Needs plan.videos filled, for the check on the sound's camera, and settles the size that
    // planFrames needs to choose an encoder.
    plan.layout = settings.layout;
    plan.audioCamera = settings.audioCamera;
    // Cameras count from 0: with two videos, 0 and 1 pass and 2 is refused. A negative number
    // passes and means no sound.
    if (plan.audioCamera >= static_cast<int>(plan.videos.size()))
        throw UsageError("--audio " + std::to_string(plan.audioCamera) + ": there are only " +
                         std::to_string(plan.videos.size()) + " videos");
    plan.start = settings.start;
    plan.halfRate = settings.halfRate;
    plan.width = settings.width;
    plan.height = settings.height;
    // The project's default size is asked for as soon as either side is missing, not only when
    // both are.
    if (plan.width <= 0 || plan.height <= 0)
        defaultOutputSize(project, settings.layout, &plan.width, &plan.height);
    // This is the rate as asked for; the rate the stitch really gets is worked out in planFrames
    // and kept in plan.frameRate.
    plan.rateNumerator = settings.rate.numerator;
    plan.rateDenominator = settings.rate.denominator;
    plan.encoding = settings.encoding;
    // These three are kept as the words given on the command line, with a default filled in, so
    // the plan states a choice even where none was made.
    plan.colour = args.has("colour") ? args.value("colour") : "auto";
    plan.render = args.has("render") ? args.value("render") : "auto";
    plan.interpolation = args.has("interp") ? args.value("interp") : kDefaultInterpolation;
    plan.orientation = settings.orientation;
    plan.geometry = settings.geometry;
    plan.exposure = settings.exposure;
}

// The cameras' offsets, from the options or their sound (the decoders open).
void planOffsets(const StitchSettings &settings, const std::vector<VideoInput> &inputs, FarmPlan &plan)
{
    // Each branch fills plan.offsets, and planFrames indexes it by video right after. Given
    // offsets are therefore counted here, and the last branch writes a zero for every video.
    const size_t n = plan.videos.size();
    if (settings.offsetSource == OffsetSource::Given) {
        if (settings.offsets.size() != n)
            throw UsageError("--offsets needs " + std::to_string(n) + " values, one per video");
        plan.offsets = settings.offsets;
    } else if (settings.offsetSource == OffsetSource::Audio) {
        std::vector<std::string> paths;
        for (const auto &input : inputs)
            paths.push_back(input.path);
        AudioOffsets measured = measureAudioOffsets(paths, settings.syncLimit);
        // A doubtful measurement is only reported, as a warning; the measured offsets are used all
        // the same.
        std::string words = audioSummaryText(measured.summary);
        if (!words.empty())
            printNote("warning: " + words);
        plan.offsets = measured.seconds;
    } else {
        plan.offsets.assign(n, 0.0);
    }
}

// The frames of the whole stitch, its rate and codec, from the cameras opened as a stitch opens
// them, cut into count segments.
void planFrames(const StitchSettings &settings, const std::vector<VideoInput> &inputs, long count, FarmPlan &plan)
{
    // The context, the platform and the decoders are made in this order and destroyed in reverse
    // when the function returns, so the decoders go while the context still exists. By the time
    // planTurns makes its own pass they are closed.
    HeadlessGl gl;
    createGlContext(gl, true);
    MediaPlatform platform;
    std::vector<DecoderOpen> opens;
    for (const auto &input : inputs)
        opens.push_back({input.path, input.track, input.upright});
    DecoderTable decoders(opens);
    planOffsets(settings, inputs, plan);
    std::vector<double> starts;
    // Each camera starts at its own offset plus the common start: an offset of 0.25 s with a start
    // of 10 s reads from 10.25 s.
    for (size_t i = 0; i < plan.videos.size(); ++i)
        starts.push_back(plan.offsets[i] + settings.start);
    // The first video's rate stands for all of them, and 30 is used when it gives none.
    double inputRate = getVideoFrameRate(0);
    if (inputRate <= 0)
        inputRate = 30;
    plan.frameRate = outputRateOf(settings, inputRate);
    // Size and frame rate are passed to the encoder's choice, so both must be settled by now. The
    // result is stored as a codec name, so segments take the codec from the plan instead of each
    // choosing one.
    plan.codec = codecOfEncoderType(
        resolveEncoder(withEncoder(settings.codec, settings.encoding), plan.width, plan.height, plan.frameRate));
    long total = plannedFrames(settings, starts, inputRate);
    if (total <= 0)
        throw CommandError("nothing to stitch: the cameras have no common frames after their offsets and start");
    // LONG_MAX is the answer when nothing limits the length. It has to be refused before the
    // split, because a plan needs a real end.
    if (total == LONG_MAX)
        throw CommandError("none of the videos says how long it is; give --duration or --frames");
    // Every segment needs at least one frame: 10 frames can be cut into 10 segments but not into
    // 11.
    if (count > total)
        throw UsageError("--segments " + std::to_string(count) + ": the stitch has only " + std::to_string(total) +
                         " frames");
    plan.totalFrames = total;
    plan.segments = splitFrames(total, static_cast<int>(count));
}

// --stabilise: the whole stitch's turns measured once, here, so every segment turns its frames as
// the single run would.
void planTurns(StitchSettings settings, FarmPlan &plan)
{
    // Works on its own copy of the settings, so the changes below do not reach the caller. Without
    // stabilisation plan.turns stays as it was, and the extra pass over the footage is saved.
    if (settings.stabilisation.mode == STABILISE_NONE)
        return;
    // The offsets found by planOffsets are handed over as given ones, so this pass sees the
    // cameras aligned exactly as the segments will and does not measure them again.
    settings.offsetSource = OffsetSource::Given;
    settings.offsets = plan.offsets;
    settings.frameLimit = plan.totalFrames;
    const std::string note = measureStabilisation(settings, false);
    if (!settings.quiet)
        printNote(note);
    plan.turns = settings.stabilisation.turns;
    // A camera that ended early in the pass leaves the last measured turn for the frames after it.
    while (!plan.turns.empty() && static_cast<long>(plan.turns.size() / 3) < plan.totalFrames)
        plan.turns.insert(plan.turns.end(), plan.turns.end() - 3, plan.turns.end());
    // Brings the list to exactly three values per frame, 300 for 100 frames, so a frame's turn can
    // be found by its number. Surplus turns are cut off.
    plan.turns.resize(static_cast<size_t>(3 * plan.totalFrames));
}

}  // namespace

// Refuses bad options first, then measures, and touches the disk only at the end. The plan is
// filled step by step by the helpers, each using what the earlier ones stored, so their order
// matters.
int farmPlanCommand(int argc, char **argv)
{
    ParsedArgs args = parseArguments(planDescription(), argc, argv);
    if (args.has("help")) {
        printResult(helpText(planDescription()));
        return 0;
    }
    showEngineOutput(args.has("verbose"));
    StitchSettings settings = stitchSettingsFrom(args);
    // The camera's record is read in the run, where a segment knows only its own frames.
    if (settings.stabilisation.mode != STABILISE_NONE && settings.stabilisation.fromMetadata)
        throw UsageError("farm plan takes --stabilise turns from the footage only; leave out --orientation-source");
    // Segments are written apart and joined afterwards, so there is no stream to send on while
    // they run.
    if (settings.output == "-")
        throw UsageError("the farm joins its segments into a file: -o - (standard output) cannot be one");
    long count = 0;
    if (!args.has("segments"))
        throw UsageError("farm plan needs --segments N");
    // The range is checked before anything is opened; whether the footage has that many frames is
    // known only later, in planFrames.
    if (!parseInt(args.value("segments"), &count) || count < 1 || count > 9999)
        throw UsageError("--segments wants a count from 1 to 9999; got '" + args.value("segments") + "'");

    FarmPlan plan;
    // The project is listed with the inputs too, so a change to it after planning is noticed just
    // like a change to a video.
    plan.project = absolutePath(settings.project);
    plan.files.push_back(describeInput(plan.project));
    const ProjectSummary project = summarizeProject(settings.project);
    if (const std::string problem = panoramaProblem(settings.project, project); !problem.empty())
        throw CommandError(problem);
    // Declared before the inputs so that it outlives them and is still there while planFrames
    // opens the decoders.
    ChapterLists chapterLists;
    const std::vector<VideoInput> inputs = planInputs(settings, project, plan, chapterLists);
    const std::string planPath = planPlaces(args, settings, plan);
    planSettings(args, settings, project, plan);
    planFrames(settings, inputs, count, plan);
    planTurns(settings, plan);

    // Comes after every measurement, so a plan that fails above leaves the older segments alone.
    // The folder is cleared before the new plan is written, so no fresh plan lies beside segments
    // of the old one.
    prepareSegmentDir(plan, settings.overwrite);
    writeTextFile(planPath, planToJson(plan), settings.overwrite);
    if (!settings.quiet) {
        std::string line = "offsets:";
        for (double offset : plan.offsets)
            line += " " + fixed(offset, 4);
        printNote(line + " s");
    }
    // Printed even with --quiet, which holds back the offsets above but not the result.
    printResult("wrote " + planPath + ": " + std::to_string(plan.totalFrames) + " frames of " +
                std::to_string(plan.width) + "x" + std::to_string(plan.height) + " at " + fixed(plan.frameRate, 3) +
                " fps in " + std::to_string(count) + (count == 1 ? " segment" : " segments") + ", into " +
                plan.segmentDir + "/\n");
    return 0;
}

}  // namespace orvalis::app
