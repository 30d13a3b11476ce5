// `orvalis demo`: makes a synthetic rig from nothing (scene, four fisheye cameras with their
// own start times and a shared sound, real H.264 + AAC files and a Panotools project), stitches
// it with audio synchronisation like any user's footage, and checks the result: the measured
// offsets against the true ones and the stitched frames against the scene.

#include "OrvalisEngine.h"
#include "support/command_line.h"
#include "commands/commands.h"
#include "support/console.h"
#include "inputs/engine_session.h"
#include "stitch/stitch_pipeline.h"
#include "stitch/stitch_report.h"
#include "synth/camera_footage.h"
#include "synth/demo_rig.h"
#include "synth/footage_writer.h"
#include "synth/psnr.h"
#include "synth/sound.h"
#include "support/text.h"
#include "support/time_option.h"

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace orvalis::app {
namespace {

// What the demo must reach. The offsets are measured at 8000 Hz (0.125 ms a sample). The PSNR
// floor lies between what a correct stitch reaches (every camera's sector above 37 dB with
// cameras of 320 pixels, above 41 dB at 640) and what any one planted fault leaves in its
// camera's sector (below 21 dB); it is not higher because H.264 and the 4:2:0 chroma of the
// camera files cost a few dB however right the geometry is.
constexpr double kOffsetToleranceMs = 1.0;
constexpr double kPsnrFloorDb = 32.0;
constexpr int kFrameRate = 30;
constexpr int kSmallestCamera = 192;
constexpr double kExtraSeconds = 1.0;  // footage beyond what the stitch needs, as cameras record

const CommandDescription &demoDescription()
{
    static const CommandDescription command{
        "demo", "[DIR] [options]",
        "Makes a synthetic rig from nothing and stitches it end to end: a moving procedural scene,\n"
        "four fisheye cameras around it (camera 1 with lens distortion, a lens shift and a small pitch\n"
        "and roll), each starting at its own time with a shared sound, written as H.264 + AAC files\n"
        "and a Panotools project. Then it stitches them with audio synchronisation into out.mp4 and\n"
        "preview.png, and prints the measured offsets beside the true ones and the PSNR of the\n"
        "stitched frames against the scene.",
        "DIR defaults to ./orvalis-demo; the demo's own files in it are replaced.\n"
        "Exit status 1 when an offset is off by more than 1 ms or the PSNR is below the floor\n"
        "(" + fixed(kPsnrFloorDb, 0) + " dB over latitudes -60..60, in every camera's sector).\n"
        "--fault plants a mistake to show that the check catches it: mirror (camera 2's footage\n"
        "flipped), roll (camera 1's roll given the wrong way), yaw (camera 3 placed 15 degrees off).\n",
        {
            {"camera-size", 0, ValueKind::Required, "PIXELS",
             "width and height of each camera, a multiple of 16 from " + std::to_string(kSmallestCamera) +
                 " to 2048 (default 640)"},
            {"seconds", 0, ValueKind::Required, "TIME", "length of the stitched video (default 3 seconds)"},
            {"size", 's', ValueKind::Required, "WxH", "output size (default: what the cameras fill, 2:1)"},
            {"fault", 0, ValueKind::Required, "mirror|roll|yaw", "plant a mistake to show that the check catches it"},
        }};
    return command;
}

struct DemoOptions {
    std::string directory = "orvalis-demo";
    int cameraSize = 640;
    double seconds = 3;
    int width = 0, height = 0;
    synth::DemoFault fault = synth::DemoFault::None;
    bool quiet = false;
};

DemoOptions optionsFrom(const ParsedArgs &args)
{
    DemoOptions options;
    if (args.positionals().size() > 1)
        throw UsageError("demo takes at most one directory");
    if (!args.positionals().empty())
        options.directory = args.positionals()[0];
    long size = 0;
    if (args.has("camera-size")) {
        // Below 192 pixels the cameras' own blur keeps even a correct stitch near the PSNR floor
        // (measured: 144 fails it, 160 passes by under 1 dB), so the check would not mean much.
        if (!parseInt(args.value("camera-size"), &size) || size < kSmallestCamera || size > 2048 || size % 16)
            throw UsageError("--camera-size wants a multiple of 16 from " + std::to_string(kSmallestCamera) +
                             " to 2048; got '" + args.value("camera-size") + "'");
        options.cameraSize = static_cast<int>(size);
    }
    if (args.has("seconds") && ((options.seconds = parseTimeOption("--seconds", args.value("seconds"))) < 0.5 ||
                                options.seconds > 60))
        throw UsageError("--seconds wants 0.5 to 60; got '" + args.value("seconds") + "'");
    if (args.has("size")) {
        auto pieces = split(args.value("size"), 'x');
        long w = 0, h = 0;
        if (pieces.size() != 2 || !parseInt(pieces[0], &w) || !parseInt(pieces[1], &h) || w < 64 || h < 32 || w % 2 ||
            h % 2 || w > 8192 || h > 8192)
            throw UsageError("--size wants even WIDTHxHEIGHT, e.g. 1280x640; got '" + args.value("size") + "'");
        options.width = static_cast<int>(w);
        options.height = static_cast<int>(h);
    }
    if (args.has("fault")) {
        std::string kind = args.value("fault");
        if (kind == "mirror")
            options.fault = synth::DemoFault::Mirror;
        else if (kind == "roll")
            options.fault = synth::DemoFault::Roll;
        else if (kind == "yaw")
            options.fault = synth::DemoFault::Yaw;
        else
            throw UsageError("--fault wants mirror, roll or yaw; got '" + kind + "'");
    }
    options.quiet = args.has("quiet");
    return options;
}

void makeDirectory(const std::string &path)
{
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        throw CommandError("cannot make " + path + ": " + std::strerror(errno));
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw CommandError(path + " is not a directory");
}

// Every camera's file on its own thread: they share nothing but the scene's functions.
void writeCameraFiles(const std::vector<synth::DemoCamera> &rig, const std::vector<std::string> &paths,
                      double seconds)
{
    std::vector<std::string> errors(rig.size());
    std::vector<std::thread> workers;
    for (size_t i = 0; i < rig.size(); ++i) {
        workers.emplace_back([&, i] {
            const synth::DemoCamera &camera = rig[i];
            synth::CameraFootage footage(camera);
            synth::FootageFormat format;
            format.width = camera.lens.width;
            format.height = camera.lens.height;
            format.frameRate = kFrameRate;
            double length = camera.offset + seconds + kExtraSeconds;
            format.frameCount = static_cast<long>(std::lround(length * kFrameRate));
            format.soundSamples = format.frameCount * synth::kSoundRate / kFrameRate;
            // The camera started recording `offset` seconds before the latest one, whose start is
            // scene time 0: file time t shows scene time t - offset.
            const long soundShift = std::lround(camera.offset * synth::kSoundRate);
            errors[i] = synth::writeFootage(
                paths[i], format,
                [&](long k, uint8_t *rgb) { footage.render(static_cast<double>(k) / kFrameRate - camera.offset, rgb); },
                [&](long s) { return synth::sceneSound(s - soundShift); });
        });
    }
    for (auto &worker : workers)
        worker.join();
    for (size_t i = 0; i < rig.size(); ++i) {
        if (errors[i].empty())
            continue;
        // Footage cut short (a full disk) would pass for a camera's whole recording.
        for (const std::string &path : paths)
            std::remove(path.c_str());
        throw CommandError(paths[i] + ": " + errors[i] + "; the camera files were removed");
    }
}

void writeText(const std::string &path, const std::string &text)
{
    errno = 0;
    std::ofstream out(path);
    out << text;
    if (!out.flush()) {
        const int error = errno;
        out.close();
        std::remove(path.c_str());
        throw CommandError("cannot write " + path + (error ? ": " + std::string(std::strerror(error)) : std::string()));
    }
}

struct DemoFootage {
    std::vector<synth::DemoCamera> rig;
    std::vector<std::string> paths;  // one video per camera
    std::string project;
};

// The rig's footage and its project, written into the demo's folder.
DemoFootage makeFootage(const DemoOptions &options)
{
    DemoFootage footage;
    std::vector<synth::DemoCamera> &rig = footage.rig;
    rig = synth::demoRig(options.cameraSize);
    for (const auto &camera : rig)
        if (synth::inverseLensError(camera.lens) > 1e-3)
            throw CommandError("the demo's lens inverse disagrees with the lens model; the footage would be wrong");
    synth::plantFootageFault(rig, options.fault);
    std::vector<std::string> names;
    std::vector<std::string> &paths = footage.paths;
    for (size_t i = 0; i < rig.size(); ++i) {
        names.push_back("cam" + std::to_string(i) + ".mp4");
        paths.push_back(options.directory + "/" + names.back());
    }
    if (!options.quiet)
        printNote("making footage: " + std::to_string(rig.size()) + " cameras of " + std::to_string(options.cameraSize) +
                  "x" + std::to_string(options.cameraSize) + " at " + std::to_string(kFrameRate) + " fps in " +
                  options.directory);
    writeCameraFiles(rig, paths, options.seconds);
    footage.project = options.directory + "/rig.pto";
    writeText(footage.project, synth::demoProject(rig, names, options.fault));
    return footage;
}

}  // namespace

int demoCommand(int argc, char **argv)
{
    ParsedArgs args = parseArguments(demoDescription(), argc, argv);
    if (args.has("help")) {
        printResult(helpText(demoDescription()));
        return 0;
    }
    showEngineOutput(args.has("verbose"));
    DemoOptions options = optionsFrom(args);
    auto started = std::chrono::steady_clock::now();
    makeDirectory(options.directory);

    const DemoFootage footage = makeFootage(options);
    const std::vector<synth::DemoCamera> &rig = footage.rig;
    const std::vector<std::string> &paths = footage.paths;
    const std::string &project = footage.project;
    double footageSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    StitchSettings settings;
    settings.project = project;
    settings.videos = paths;
    settings.output = options.directory + "/out.mp4";
    settings.previewPath = options.directory + "/preview.png";
    settings.overwrite = true;
    settings.width = options.width;
    settings.height = options.height;
    settings.offsetSource = OffsetSource::Audio;
    settings.syncLimit = 30;
    settings.duration = options.seconds;
    settings.previewFrame = static_cast<long>(options.seconds * kFrameRate / 2);
    settings.quiet = options.quiet;
    std::vector<double> yaws;
    for (const auto &camera : rig)
        yaws.push_back(camera.lens.yaw);
    std::unique_ptr<synth::PsnrMeter> meter;
    settings.frameObserver = [&](long k, int width, int height, const std::function<std::vector<uint8_t>()> &picture) {
        // Every third frame is plenty for a mean and keeps the check's cost small.
        if (k % 3 != 0)
            return;
        if (!meter)
            meter = std::make_unique<synth::PsnrMeter>(width, height, yaws);
        meter->add(picture(), static_cast<double>(k) / kFrameRate);
    };
    StitchReport report = runStitch(settings);
    if (report.interrupted) {
        printStitchReport(settings, report);
        return interruptedStatus();
    }

    bool passed = true;
    std::string text = "camera  true offset  measured    error\n";
    for (size_t i = 0; i < rig.size(); ++i) {
        double errorMs = (report.offsets[i] - rig[i].offset) * 1000;
        bool close = std::fabs(errorMs) <= kOffsetToleranceMs;
        passed = passed && close;
        text += "  " + std::to_string(i) + "     " + fixed(rig[i].offset, 4) + " s     " + fixed(report.offsets[i], 4) +
                " s   " + fixed(errorMs, 3) + " ms" + (close ? "" : "  (more than 1 ms off)") + "\n";
    }
    synth::PsnrResult psnr = meter ? meter->result() : synth::PsnrResult{};
    double lowest = psnr.perCamera.empty() ? 0 : *std::min_element(psnr.perCamera.begin(), psnr.perCamera.end());
    text += "PSNR against the scene (latitudes -60..60): " + fixed(psnr.overall, 2) + " dB; per camera sector:";
    for (double value : psnr.perCamera)
        text += " " + fixed(value, 2);
    text += " dB; lowest " + fixed(lowest, 2) + " dB (floor " + fixed(kPsnrFloorDb, 1) + " dB)\n";
    passed = passed && lowest >= kPsnrFloorDb;
    double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    text += "stitched " + std::to_string(report.framesWritten) + " frames of " + std::to_string(report.width) + "x" +
            std::to_string(report.height) + ": " + speedText(report) + "\n";
    text += "time: footage " + fixed(footageSeconds, 1) + " s, whole demo " + fixed(total, 1) + " s\n";
    text += std::string("demo check: ") + (passed ? "passed" : "FAILED") + "\n";
    printResult(text);
    if (!options.quiet)
        printNote("wrote " + settings.output + (report.previewWritten ? " and " + settings.previewPath : ""));
    return passed ? 0 : 1;
}

}  // namespace orvalis::app
