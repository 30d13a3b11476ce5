/*
 * Turns the command line of the stitch command into a StitchSettings and runs the stitch with it.
 * settingsFrom does the translation, with helpers for the encoder, sync and length options, and
 * throws UsageError at the first value it cannot accept. stitchCommand then measures the
 * stabilisation, runs the pipeline, prints the report and maps its outcome to an exit status. A
 * run with a plan or a segment branches off to the farm's code before any of these settings are
 * read. The description and the translation are also exported, so other code can parse the same
 * options in the same way.
 */
#include "stitch/interpolation_name.h"
#include "OrvalisEngine.h"
#include "support/command_line.h"
#include "commands/commands.h"
#include "support/console.h"
#include "output/output_codec.h"
#include "output/output_colour.h"
#include "stitch/orientation_option.h"
#include "stitch/rig_geometry_option.h"
#include "output/encoder_settings.h"
#include "farm/farm_commands.h"
#include "stitch/stitch_pipeline.h"
#include "stitch/stitch_report.h"
#include "support/text.h"
#include "support/time_option.h"

namespace orvalis::app {
namespace {

// The one table behind both the parsing and the help text, built on the first call and shared by
// reference afterwards. An option with 0 in place of a letter has only its long name. An option
// added here has no effect until settingsFrom or one of its helpers reads it.
const CommandDescription &stitchDescription()
{
    static const CommandDescription command{
        "stitch",
        "PROJECT [VIDEO...] -o OUT [options]",
        "Stitches one video per camera, given in the project's image order, into a 360-degree\n"
        "equirectangular video. PROJECT is a PTGui (.pts) or Panotools (.pto) project of the rig.",
        "Codecs by extension: .mp4 .mov .mkv H.264 up to 4096 wide and HEVC above (-c picks one);\n"
        ".wmv .asf Windows Media Video 7; .avi uncompressed NV12. H.264 is refused beyond level 5.2\n"
        "(about 4096x2304, or 4096x2048 at 60 fps), which phones and headsets cannot play.\n"
        "-o - streams Matroska (H.264 or HEVC) to standard output as it is written, e.g. into ffplay -;\n"
        "such a stream cannot be marked as 360 video.\n"
        "MP4, MOV and MKV outputs are marked as 360 video (and as stereo for the stereo layouts).\n"
        "Layouts: mono (default), side-by-side (left eye left), top-bottom (left eye on top), left, right.\n"
        "Default size: what the cameras can fill (360 degrees at their own pixel density), at most\n"
        "8192 x 4096, 2:1 in multiples of 16 (3840 x 1920 when the project does not tell); top-bottom\n"
        "defaults to a square frame of two 2:1 eyes.\n"
        "Without --sync or --offsets every camera starts at its first frame.\n"
        "Times (--start, --duration, --sync, --offsets) are seconds (90, 1.5) or [[hh:]mm:]ss[.frac]\n"
        "(1:30, 0:01:02.5), as FFmpeg takes them.\n"
        "Videos: one per image of the project; or one per file the images name (a dual-fisheye\n"
        "camera's one file feeds both lenses), or one for all images; or none, and the files the\n"
        "project names for its images are taken, relative to its folder. FILE#N takes the file's video\n"
        "track N (from 0), for cameras that write each lens as its own track. --offsets and --audio\n"
        "count the videos. Each output frame shows every camera's frame of that moment, so cameras\n"
        "of other or variable frame rates stay in step; display rotation tags are honoured.\n"
        "Chapters: A.MP4,B.MP4 plays a camera's chapter files as one video (no gap, sound continuous);\n"
        "--chapters finds them by the usual action-camera naming from the first one.\n"
        "The output appears under its name only when complete. Ctrl-C stops after the current frame\n"
        "and finalises what was written (exit status 130); a second Ctrl-C ends it at once.\n\n"
        "Example:\n"
        "  orvalis stitch rig.pto cam0.mp4 cam1.mp4 cam2.mp4 cam3.mp4 --sync -o out.mp4 --preview out.png\n",
        {
            {"output", 'o', ValueKind::Required, "OUT", "output video (required); - for standard output, as Matroska"},
            {"size", 's', ValueKind::Required, "WxH", "output frame size in pixels, both even"},
            {"layout", 'l', ValueKind::Required, "mono|side-by-side|top-bottom|left|right",
             "the views and how they are packed (default mono; sbs and tb for short)"},
            {"codec", 'c', ValueKind::Required, "h264|hevc|wmv|nv12", "the video codec (default: from OUT's extension and size)"},
            {"exposure", 0, ValueKind::Required, "auto|project|none",
             "match the cameras' exposure: gains from the overlaps, the project's values, or none (default: the "
             "project's values when it gives them, else auto)"},
            {"bit-depth", 0, ValueKind::Required, "8|10", "10: HEVC Main10 (default 8)"},
            {"encoder", 0, ValueKind::Required, "NAME", "FFmpeg's H.264 or HEVC encoder: libx264, libx265, h264_nvenc, hevc_vaapi, ... (default: the first that opens here)"},
            {"crf", 0, ValueKind::Required, "N", "constant quality, 0 (best) to 51 (default 20 for H.264, 22 for HEVC)"},
            {"bitrate", 'b', ValueKind::Required, "RATE", "average bit rate instead of constant quality, e.g. 20M or 8000k"},
            {"preset", 0, ValueKind::Required, "NAME", "the encoder's speed preset, e.g. superfast, medium (default: veryfast for x264, ultrafast for x265)"},
            {"gop", 0, ValueKind::Required, "N", "frames between key frames (default: the encoder's own)"},
            {"colour", 0, ValueKind::Required, "auto|bt601|bt709", "how the output is coded and tagged (default auto: BT.709 from 1280 wide or 577 high, else BT.601)"},
            {"sync", 0, ValueKind::Optional, "TIME", "measure the offsets from the shared sound, reading up to TIME (default 30 seconds)"},
            {"offsets", 0, ValueKind::Required, "S0,S1,...", "offsets by hand: seconds each camera started before the latest one"},
            {"audio", 'a', ValueKind::Required, "N|none", "whose sound goes into the output: camera N (default 0) or none"},
            {"start", 0, ValueKind::Required, "TIME", "start this far into the synchronised footage"},
            {"duration", 't', ValueKind::Required, "TIME", "stitch this long"},
            {"frames", 'n', ValueKind::Required, "COUNT", "stitch this many output frames"},
            {"half-rate", 0, ValueKind::None, "", "half the frame rate (every other frame)"},
            {"rate", 'r', ValueKind::Required, "FPS", "output frame rate, e.g. 25, 29.97 or 30000/1001 (default: camera 0's)"},
            {"chapters", 0, ValueKind::None, "", "play each video's following chapter files with it (GX01nnnn.MP4, GX02nnnn.MP4, ...)"},
            {"preview", 'p', ValueKind::Required, "FILE.png", "also write one stitched frame as PNG"},
            {"preview-frame", 0, ValueKind::Required, "N", "which output frame the preview shows (default 0)"},
            {"yes", 'y', ValueKind::None, "", "replace OUT (and the preview) if they exist"},
            {"interp", 0, ValueKind::Required, "bilinear|bicubic|lanczos3",
             "the kernel that resamples the cameras' frames (default lanczos3, the sharpest, whose CPU render takes the half-size chroma through bicubic; bilinear is the fastest)"},
            {"orient", 0, ValueKind::Required, kOrientValue, kOrientHelp},
            {"stabilise", 0, ValueKind::Required, "none|lock|smooth", kStabiliseHelp},
            {"smooth", 0, ValueKind::Required, "SECONDS", kSmoothHelp},
            {"orientation-source", 0, ValueKind::Required, "footage|metadata", kOrientationSourceHelp},
            {"rig-radius", 0, ValueKind::Required, kRigRadiusValue, kRigRadiusHelp},
            {"distance", 0, ValueKind::Required, kDistanceValue, kDistanceHelp},
            {"seams", 0, ValueKind::Required, kSeamsValue, kSeamsHelp},
            {"render", 0, ValueKind::Required, "gpu|cpu|auto",
             "stitch with OpenGL or on the CPU threads; auto (default): the CPU when OpenGL is a software renderer"},
            {"profile", 0, ValueKind::None, "",
             "time the OpenGL render's passes on the GPU and print each pass's mean and worst time per frame"},
            {"plan", 0, ValueKind::Required, "PLAN", "stitch one segment of a farm plan (see 'orvalis farm'), no other arguments"},
            {"segment", 0, ValueKind::Required, "K/N", "which segment of the plan: K of 0 to N-1 (default K: $SLURM_ARRAY_TASK_ID)"},
        }};
    return command;
}

// Fields whose option is absent keep the defaults of EncoderSettings, except the encoder and
// preset names, which are assigned in either case.
EncoderSettings encoderSettingsFrom(const ParsedArgs &args)
{
    EncoderSettings encoding;
    encoding.encoder = args.value("encoder");
    // The list of opening encoders is asked for only when a name was given, so a run that leaves
    // the choice open skips this check.
    if (!encoding.encoder.empty()) {
        const std::string names = openingEncoderNames();
        // Commas are put around both the list and the name so that only whole names match: in
        // \"libx264,hevc_nvenc\" the name x264 is not found, although its letters are there.
        if (("," + names + ",").find("," + encoding.encoder + ",") == std::string::npos)
            throw UsageError("encoder '" + encoding.encoder + "' does not open here (these do: " +
                             (names.empty() ? "none" : names) + ")");
    }
    encoding.preset = args.value("preset");
    long number = 0;
    if (args.has("crf")) {
        // parseInt comes first in the condition, so the range is tested only on a number that was
        // really read. Both ends, 0 and 51, are accepted.
        if (!parseInt(args.value("crf"), &number) || number < 0 || number > 51)
            throw UsageError("--crf wants a quality from 0 to 51; got '" + args.value("crf") + "'");
        encoding.crf = static_cast<int>(number);
    }
    if (args.has("bitrate")) {
        // The two options are rival ways to steer the rate. As --crf was read above, a bad quality
        // value is reported before this conflict.
        if (args.has("crf"))
            throw UsageError("give either --crf or --bitrate, not both");
        encoding.bitRate = bitRateFromText(args.value("bitrate"));
    }
    if (args.has("gop")) {
        // Tested as a long before the cast to int below. The lower limit of 1 refuses 0, so
        // leaving the choice to the encoder means omitting the option.
        if (!parseInt(args.value("gop"), &number) || number < 1 || number > 100000)
            throw UsageError("--gop wants a frame count from 1 to 100000; got '" + args.value("gop") + "'");
        encoding.gop = static_cast<int>(number);
    }
    return encoding;
}

// Matches the exact lower-case names and two short forms. The single-eye names left and right map
// to the VIEW1 and VIEW2 layouts; anything else, an empty name included, is an error.
int layoutFromName(const std::string &name)
{
    if (name == "mono")
        return LAYOUT_MONO;
    if (name == "side-by-side" || name == "sbs")
        return LAYOUT_SIDE_BY_SIDE;
    if (name == "top-bottom" || name == "tb")
        return LAYOUT_TOP_BOTTOM;
    if (name == "left")
        return LAYOUT_VIEW1;
    if (name == "right")
        return LAYOUT_VIEW2;
    throw UsageError("unknown layout '" + name + "' (mono, side-by-side, top-bottom, left, right)");
}

// The two results are written only after every check has passed, so a refused size leaves the
// caller's width and height as they were.
void parseSize(const std::string &text, int *width, int *height)
{
    auto pieces = split(text, 'x');
    long w = 0, h = 0;
    // There must be exactly two numbers around one x: 3840 alone or 3840x1920x2 is refused here,
    // before any range is looked at.
    if (pieces.size() != 2 || !parseInt(pieces[0], &w) || !parseInt(pieces[1], &h))
        throw UsageError("--size wants WIDTHxHEIGHT, e.g. 3840x1920; got '" + text + "'");
    // The limits are applied to the long values, which makes the casts to int below lossless.
    // 64x32 is the smallest size to pass; 3841x1920 fails for its odd width.
    if (w < 64 || h < 32 || w > 16384 || h > 16384 || w % 2 || h % 2)
        throw UsageError("--size " + text + ": width and height must be even, from 64x32 to 16384x16384");
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
}

// Takes the option's bare name and puts the dashes back, so \"start\" reaches parseTimeOption as
// \"--start\", the way the user typed it. The checking of the value itself is left to that
// function.
double nonNegative(const ParsedArgs &args, const std::string &name)
{
    return parseTimeOption("--" + name, args.value(name));
}

// --sync, --offsets and --audio: how the cameras line up in time and whose sound is kept.
void readSyncOptions(const ParsedArgs &args, StitchSettings &settings)
{
    // Both options set offsetSource, and without this test the later one would silently win.
    if (args.has("sync") && args.has("offsets"))
        throw UsageError("give either --sync or --offsets, not both");
    if (args.has("sync")) {
        settings.offsetSource = OffsetSource::Audio;
        // The value of --sync is optional. A bare --sync switches to measuring from the sound and
        // leaves syncLimit at its default.
        if (args.optionalValue("sync")) {
            settings.syncLimit = nonNegative(args, "sync");
            // Applies only to a limit the user gave: --sync=1.5 is refused and --sync=2 is
            // accepted.
            if (settings.syncLimit < 2)
                throw UsageError("--sync needs at least 2 seconds of sound");
        }
    }
    if (args.has("offsets")) {
        settings.offsetSource = OffsetSource::Given;
        // The offsets are kept in the order given, one per comma-separated piece. Their number is
        // not compared with the number of videos here.
        for (const auto &piece : split(args.value("offsets"), ',')) {
            settings.offsets.push_back(parseTimeOption("--offsets", piece));
        }
    }
    if (args.has("audio")) {
        std::string audio = args.value("audio");
        long camera = 0;
        // In the settings, -1 stands for no sound. Typing -1 is refused by the test below, so the
        // word none is the only way to ask for it. Whether the camera number exists in the rig is
        // not tested here.
        if (audio == "none")
            settings.audioCamera = -1;
        else if (parseInt(audio, &camera) && camera >= 0)
            settings.audioCamera = static_cast<int>(camera);
        else
            throw UsageError("--audio wants a camera number or none; got '" + audio + "'");
    }
}

// --start, --duration, --frames, --half-rate and --rate: what part of the footage, at what rate.
void readLengthOptions(const ParsedArgs &args, StitchSettings &settings)
{
    if (args.has("start"))
        settings.start = nonNegative(args, "start");
    // Two ways to say where the stitch ends, refused together before either value is parsed.
    if (args.has("duration") && args.has("frames"))
        throw UsageError("give either --duration or --frames, not both");
    if (args.has("duration")) {
        settings.duration = nonNegative(args, "duration");
        // A length of 0 would ask for no footage at all, so it counts as a mistake in the command
        // line.
        if (settings.duration <= 0)
            throw UsageError("--duration must be more than 0");
    }
    long count = 0;
    if (args.has("frames")) {
        // A count below 1 is refused for the same reason as a zero duration.
        if (!parseInt(args.value("frames"), &count) || count < 1)
            throw UsageError("--frames wants a count of 1 or more; got '" + args.value("frames") + "'");
        settings.frameLimit = count;
    }
    // Must be set before --rate is read, because the conflict test below looks at this field and
    // not at the arguments.
    settings.halfRate = args.has("half-rate");
    if (args.has("rate")) {
        if (settings.halfRate)
            throw UsageError("give either --rate or --half-rate, not both");
        settings.rate = parseOutputRate(args.value("rate"));
    }
}

// Fields whose option was not given mostly keep the defaults of StitchSettings, which is why many
// reads are guarded by has. No video is opened by the code here; it deals with the arguments
// alone. The order of the checks decides which mistake is reported when there are several.
StitchSettings settingsFrom(const ParsedArgs &args)
{
    StitchSettings settings;
    const auto &positionals = args.positionals();
    // Only the project is mandatory among the positional arguments. With the project alone, the
    // list of videos below stays empty, which is allowed.
    if (positionals.empty())
        throw UsageError("stitch needs a project (and its videos, unless the project names them)");
    settings.project = positionals[0];
    settings.videos.assign(positionals.begin() + 1, positionals.end());
    if (!args.has("output"))
        throw UsageError("stitch needs an output: -o OUT");
    settings.output = args.value("output");
    long depth = 8;
    // This test only makes sure the text is a number. The depth itself goes on to chooseCodec,
    // together with the output name and the codec name.
    if (args.has("bit-depth") && !parseInt(args.value("bit-depth"), &depth))
        throw UsageError("--bit-depth is 8 or 10; got '" + args.value("bit-depth") + "'");
    if (args.has("exposure")) {
        settings.exposure = args.value("exposure");
        // The setting is kept as text, so the spelling has to be checked here; without the option
        // the default stays and is not tested.
        if (settings.exposure != "auto" && settings.exposure != "project" && settings.exposure != "none")
            throw UsageError("--exposure wants auto, project or none; got '" + settings.exposure + "'");
    }
    // The codec value is passed on even when the option is absent, as the output's name can then
    // decide.
    settings.codec = chooseCodec(settings.output, args.value("codec"), static_cast<int>(depth));
    settings.encoding = encoderSettingsFrom(args);
    if (args.has("colour"))
        settings.colour = outputMatrixFromName(args.value("colour"));
    // Without --size, width and height keep their defaults instead of being filled with a guess at
    // this point.
    if (args.has("size"))
        parseSize(args.value("size"), &settings.width, &settings.height);
    if (args.has("layout"))
        settings.layout = layoutFromName(args.value("layout"));
    readSyncOptions(args, settings);
    readLengthOptions(args, settings);
    settings.detectChapters = args.has("chapters");
    settings.overwrite = args.has("yes");
    settings.previewPath = args.value("preview");
    // The extension is tested only when the option was given; otherwise a run without a preview
    // would be refused for its missing name.
    if (args.has("preview") && extensionOf(settings.previewPath) != ".png")
        throw UsageError("--preview writes PNG; name it .png");
    if (args.has("preview-frame")) {
        long count = 0;
        // Frames count from 0, so 0 is valid and names the first output frame. The number is not
        // compared with the length of the stitch here.
        if (!parseInt(args.value("preview-frame"), &count) || count < 0)
            throw UsageError("--preview-frame wants a frame number; got '" + args.value("preview-frame") + "'");
        settings.previewFrame = count;
    }
    settings.quiet = args.has("quiet");
    settings.verbose = args.has("verbose");
    settings.profile = args.has("profile");
    if (args.has("render"))
        settings.render = renderPathFromName(args.value("render"));
    if (args.has("interp"))
        settings.interpolation = interpolationFromName(args.value("interp"));
    if (args.has("orient"))
        settings.orientation = parseOrientation(args.value("orient"));
    // Unlike the options around it, this call is made whether or not any of the three was given.
    // Their values go in together, so they can be judged as a set.
    parseStabilisation(args.value("stabilise"), args.value("smooth"), args.value("orientation-source"),
                       &settings.stabilisation);
    if (args.has("rig-radius"))
        settings.geometry.rigRadius = parseRigRadius(args.value("rig-radius"));
    // parseDistance gets the whole geometry to write into, whereas the radius and the seams each
    // come back as a single value.
    if (args.has("distance"))
        parseDistance(args.value("distance"), &settings.geometry);
    if (args.has("seams"))
        settings.geometry.seams = parseSeams(args.value("seams"));
    return settings;
}

}  // namespace

// Opens the file-local table to other code, so a second caller can parse arguments against the
// same options.
const CommandDescription &stitchCommandDescription() { return stitchDescription(); }
// Gives other callers the same checks and defaults as the command itself. The arguments should
// have been parsed with the description above, whose option names are the ones looked up here.
StitchSettings stitchSettingsFrom(const ParsedArgs &args) { return settingsFrom(args); }

// Errors are not caught here: they pass to main, which prints them and picks the exit status, 2
// for a UsageError.
int stitchCommand(int argc, char **argv)
{
    ParsedArgs args = parseArguments(stitchDescription(), argc, argv);
    // Help is answered before anything is required, so it works without a project or an output.
    if (args.has("help")) {
        printResult(helpText(stitchDescription()));
        return 0;
    }
    showEngineOutput(args.has("verbose"));
    // Has to come before settingsFrom, which would refuse a segment run for lacking a project and
    // an output. Either option is enough to take this path.
    if (args.has("plan") || args.has("segment"))
        return stitchSegmentCommand(args);
    StitchSettings settings = settingsFrom(args);
    // Measured before the stitch starts. The text that comes back may be empty, and then no note
    // is printed; --quiet hides it as well.
    const std::string stabilised = measureStabilisation(settings);
    if (!stabilised.empty() && !settings.quiet)
        printNote(stabilised);
    StitchReport report = runStitch(settings);
    // Printed before the status is chosen, so an interrupted or short run gets its report too.
    printStitchReport(settings, report);
    // The interruption is tested first: a run that was stopped and is also short of the request
    // returns the signal's status, such as 130 for Ctrl-C, and not the one for short output.
    if (report.interrupted)
        return interruptedStatus();
    return report.shortOfRequest ? kShortOutputStatus : 0;
}

}  // namespace orvalis::app
