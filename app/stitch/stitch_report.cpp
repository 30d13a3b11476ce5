/*
 * Words a finished run's figures and prints them as notes. printStitchReport describes the output
 * once, for both the interrupted and the completed case, then adds speed, start-up and profile
 * lines as the settings ask. Nothing is measured here: the times are totals and marks that the run
 * left in the report.
 */
#include "stitch/stitch_report.h"

#include "OrvalisEngine.h"
#include "support/console.h"
#include "output/output_codec.h"
#include "support/text.h"
#include "stitch/stage_log.h"

namespace orvalis::app {

std::string speedText(const StitchReport &report)
{
    // A run that wrote nothing divides by 1 instead of 0.
    double frames = report.framesWritten > 0 ? static_cast<double>(report.framesWritten) : 1.0;
    // Time in the frame observer is not stitching: 12 s with 2 s of it in the observer and 300
    // frames give 30.0 fps.
    double stitching = report.seconds - report.observerSeconds;
    double fps = stitching > 0 ? report.framesWritten / stitching : 0;
    return fixed(fps, 1) + " fps; per frame: decode " + fixed(1000 * report.decodeSeconds / frames, 1) +
           " ms, render " + fixed(1000 * report.renderSeconds / frames, 1) + (report.cpuRender ? " ms (CPU), encode " : " ms, encode ") +
           fixed(1000 * report.encodeSeconds / frames, 1) + " ms";
}

std::string passTimesText(const std::vector<PassTime> &passes)
{
    if (passes.empty())
        return "GPU time per frame: not measured (this OpenGL has no timer queries)";
    std::string text = "GPU time per frame over " + std::to_string(passes.front().frames) + " frames, mean / worst:";
    // Names are padded to 12 columns. The size test matters because size() is unsigned: for a
    // 13-letter name 12 - 13 would wrap to a huge count.
    for (const PassTime &pass : passes)
        text += "\n  " + pass.name + std::string(pass.name.size() < 12 ? 12 - pass.name.size() : 0, ' ') +
                fixed(pass.meanMs, 2) + " / " + fixed(pass.worstMs, 2) + " ms";
    return text;
}

void printStitchReport(const StitchSettings &settings, const StitchReport &report)
{
    std::string what = std::to_string(report.framesWritten) + (report.framesWritten == 1 ? " frame of " : " frames of ") + std::to_string(report.width) + "x" +
                       std::to_string(report.height) + " at " + fixed(report.frameRate, 2) + " fps, " +
                       encoderName(report.encoderType) + (report.metadataWritten ? ", marked as 360 video" : "");
    const std::string output = settings.output == "-" ? "standard output" : settings.output;
    // Tested before quiet, so a quiet run still says that its output was cut short.
    if (report.interrupted) {
        printNote("interrupted: finalised the " + what + " written so far in " + output);
        return;
    }
    if (settings.quiet)
        return;
    printNote("wrote " + output + ": " + what);
    if (report.previewWritten)
        printNote("wrote " + settings.previewPath);
    printNote("speed: " + speedText(report));
    printNote("start-up: first frame written after " + fixed(report.firstFrameSeconds, 3) + " s (project load " +
              fixed(report.loadSeconds, 3) + " s)");
    // runStitch profiles only the GL render, so after a CPU stitch the pass list is empty and
    // passTimesText would wrongly put that down to missing timer queries.
    if (settings.profile && report.cpuRender)
        printNote("note: --profile times the OpenGL render's passes; this stitch rendered on the CPU (--render gpu "
                  "profiles it)");
    else if (settings.profile)
        printNote(passTimesText(report.passes));
    if (settings.verbose && !report.stages.empty())
        printNote("start-up stages: " + stagesText(report.stages) + "; first frame " +
                  fixed(report.firstFrameSeconds, 3) + " s");
}

}  // namespace orvalis::app
