// The stitch's exposure: the project's values where it gives them, else gains from the overlaps,
// estimated on the whole stitch's cadence and tracked smoothly from frame to frame.

#include "stitch/stitch_run.h"

#include "OrvalisEngine.h"
#include "stitch/segment_seek.h"
#include "support/command_line.h"
#include "support/console.h"
#include "support/text.h"

#include <cmath>

namespace orvalis::app {

bool estimateGains(StitchRun &run, std::vector<float> &gains)
{
    return (run.report.cpuRender ? eng_estimateGainsCpu(run.frames.data(), gains.data())
                                 : eng_estimateGains(run.textures.data(), gains.data())) > 0;
}

void setUpExposure(StitchRun &run)
{
    const StitchSettings &settings = run.settings;
    const StitchReport &report = run.report;
    run.photometry = readProjectPhotometry(settings.project);
    run.exposure = settings.exposure.empty() ? (run.photometry.values ? "project" : "auto") : settings.exposure;
    run.estimateEvery = std::max(1L, std::lround(report.frameRate));
    if (run.exposure == "auto" && !report.cpuRender) {
        // The GL estimate reads the intermediate, which the first render sizes for the output:
        // every estimate, the first one's too, then sees the same picture.
        showFrames(run, run.standing);
        eng_render(run.textures.data(), settings.layout, -1.0f);
    }
    if (run.exposure == "auto" && settings.firstFrame > 0) {
        // A segment takes on the gains the whole stitch has reached at its first frame, from the
        // estimates of the frames before it, then goes back to that frame.
        auto estimateAt = [&](long k, std::vector<float> &gains) {
            showFrames(run, seekCameras(run.first, k / report.frameRate, run.withGl));
            return (!report.cpuRender || framesInMemory(run)) && estimateGains(run, gains);
        };
        run.tracker = trackerBefore(settings.firstFrame, run.estimateEvery, 3 * static_cast<size_t>(run.n), estimateAt);
        run.standing = seekCameras(run.first, settings.firstFrame / report.frameRate, run.withGl);
        if (report.cpuRender && !framesInMemory(run))
            throw CommandError("cannot read the cameras' frames at the segment's start");
    }
    for (int v = 0; v < run.m; ++v)
        run.clocks.emplace_back(v, run.first[v].time, run.standing[v].time, run.standing[v].luma,
                                run.standing[v].chroma, report.cpuRender);
    showFrames(run, run.standing);
}

void announceExposure(StitchRun &run)
{
    const StitchSettings &settings = run.settings;
    if (!run.photometry.unread.empty() && !settings.quiet)
        printNote("note: the project's PTGui " + run.photometry.unread + " are not read; exposure is " + run.exposure);
    else if (run.exposure == "project" && !run.photometry.values && !settings.quiet)
        printNote("note: the project gives no exposure, white balance or vignetting values; --exposure project "
                  "leaves the pictures as shot (--exposure auto matches them)");
    eng_setExposureMode(run.exposure == "project" ? EXPOSURE_PROJECT
                        : run.exposure == "auto"  ? EXPOSURE_GAINS
                                                  : EXPOSURE_NONE);
}

void trackExposure(StitchRun &run, long k)
{
    if (run.exposure != "auto")
        return;
    const StitchSettings &settings = run.settings;
    const int n = run.n;
    // On the whole stitch's cadence, so that a farm segment estimates on the frames one run does.
    if ((settings.firstFrame + k) % run.estimateEvery == 0) {
        std::vector<float> gains(3 * n);
        if (estimateGains(run, gains))
            run.tracker.target(gains);
        if (k == 0 && settings.firstFrame == 0 && !settings.quiet && run.tracker.started()) {
            std::string line = "exposure gains from the first frame (red green blue):";
            for (int i = 0; i < n; ++i)
                line += (i ? "; " : " ") + std::to_string(i) + ": " + fixed(gains[3 * i], 3) + " " +
                        fixed(gains[3 * i + 1], 3) + " " + fixed(gains[3 * i + 2], 3);
            printNote(line);
        }
    }
    if (!run.tracker.started())
        return;
    const std::vector<double> &applied = run.tracker.step();
    for (int i = 0; i < n; ++i)
        eng_setCameraGains(i, static_cast<float>(applied[3 * i]), static_cast<float>(applied[3 * i + 1]),
                           static_cast<float>(applied[3 * i + 2]));
}

}  // namespace orvalis::app
