// The stitch's last stage: why it came out short (if it did), the file completed, stamped as a
// segment or marked as 360 video, put under its name, and the preview written.

#include "stitch/stitch_run.h"

#include "OrvalisEngine.h"
#include "output/spherical_metadata.h"
#include "stitch/shortfall.h"
#include "support/command_line.h"
#include "support/console.h"
#include "support/png_writer.h"
#include "support/text.h"

#include <algorithm>

namespace orvalis::app {
namespace {

StereoArrangement stereoOf(int layout)
{
    if (layout == LAYOUT_TOP_BOTTOM)
        return StereoArrangement::TopBottom;
    if (layout == LAYOUT_SIDE_BY_SIDE)
        return StereoArrangement::SideBySide;
    return StereoArrangement::Mono;
}

// The camera that ended early, or the shortest one when the user asked for more than there is.
std::string shortfallCause(const StitchRun &run, bool endedEarly, long asked)
{
    const StitchReport &report = run.report;
    if (endedEarly) {
        CameraEnd end;
        end.camera = run.endedCamera;
        end.path = run.labels[run.endedCamera];
        end.lastFrame = run.clocks[run.endedCamera].frameTime();
        end.start = run.starts[run.endedCamera];
        end.fileDuration = getVideoDuration(run.endedCamera);
        return cameraEndWords(end);
    }
    if (asked <= report.framesWritten)
        return "";
    std::vector<double> durations;
    for (size_t i = 0; i < run.starts.size(); ++i)
        durations.push_back(getVideoDuration(static_cast<int32_t>(i)));
    double seconds = 0;
    const int shortest = shortestCamera(durations, run.starts, &seconds);
    if (shortest < 0)
        return "";
    return "camera " + std::to_string(shortest) + " (" + run.labels[shortest] + ") has only " +
           fixed(std::max(0.0, seconds), 2) + " s of video from its start";
}

// When the output is shorter than planned (a camera ended early) or than the user asked for,
// says which camera, when and why; the report then tells whether the request went unmet.
void explainShortfall(StitchRun &run)
{
    StitchReport &report = run.report;
    const long asked = requestedFrames(run.settings.duration, run.settings.frameLimit, report.frameRate);
    const bool endedEarly = run.endedCamera >= 0 && report.framesWritten < run.total;
    const std::string why = shortfallCause(run, endedEarly, asked);
    if (!endedEarly && asked <= report.framesWritten)
        return;
    const std::string written = std::to_string(report.framesWritten) + " frame" + (report.framesWritten == 1 ? "" : "s") +
                                " (" + fixed(report.framesWritten / report.frameRate, 2) + " s)";
    std::string line = "the output is shorter than " + std::string(asked > report.framesWritten ? "asked" : "planned") +
                       ": " + written + " of " + std::to_string(asked > report.framesWritten ? asked : run.total);
    if (!why.empty())
        line += "; " + why;
    report.shortOfRequest = asked > report.framesWritten;
    report.shortfall = line;
    printNote("warning: " + line);
}

// The finished file as it is to appear: a complete segment stamped, a file marked as 360 video
// where its container can say so. "" for a segment that must not appear.
std::string markedFile(StitchRun &run)
{
    const StitchSettings &settings = run.settings;
    std::string finished = run.output->temporaryPath();
    std::string extension = extensionOf(settings.output);
    if (settings.segment) {
        // A segment is one piece of a file; the join marks the whole. A short one would make the
        // joined file skip frames: it never appears under its name.
        if (run.report.interrupted || run.report.framesWritten != settings.frameLimit)
            return "";
        std::string stamped = run.output->extraTemporaryPath("stamp");
        std::string error = writeStampedSegment(finished, stamped, settings.stamp);
        if (!error.empty())
            throw CommandError("cannot complete the segment " + settings.output + ": " + error);
        return stamped;
    }
    if (run.output->isStandardOutput()) {
        // The mark is added by writing the finished file again, which a stream cannot be.
        if (!settings.quiet)
            printNote("note: a stream on standard output cannot be marked as 360 video; players will show it flat");
    } else if (canCarrySphericalMetadata(extension)) {
        if (!hasSphericalMetadata(finished)) {
            std::string marked = run.output->extraTemporaryPath("360");
            std::string error = remuxWithSphericalMetadata(finished, marked, stereoOf(settings.layout));
            if (!error.empty())
                throw CommandError("cannot add the 360 metadata to " + settings.output + ": " + error);
            finished = marked;
        }
        run.report.metadataWritten = true;
    } else if (!settings.quiet) {
        printNote("note: " + extension + " files cannot say that they are 360 video; players will show it flat");
    }
    return finished;
}

void writePreview(StitchRun &run)
{
    // A run that stopped early (Ctrl-C, a camera that ended) may never have reached the frame.
    if (run.preview && run.previewPixels.empty()) {
        printNote("warning: no preview written: the stitch stopped before output frame " +
                  std::to_string(run.previewFrame));
        run.preview.reset();
    }
    if (!run.preview)
        return;
    std::string error = writePng(run.preview->temporaryPath(), run.report.width, run.report.height, run.previewPixels);
    if (!error.empty())
        throw CommandError("cannot write " + run.settings.previewPath + ": " + error);
    run.preview->commit(run.preview->temporaryPath());
    run.report.previewWritten = true;
}

}  // namespace

void finishRun(StitchRun &run)
{
    if (!run.report.interrupted)
        explainShortfall(run);
    auto t3 = RunClock::now();
    if (!run.encoder->finalize())
        throw CommandError(writeFailureText(run.settings.output, "the encoder could not complete it"));
    run.report.encodeSeconds += secondsSince(t3);
    const std::string finished = markedFile(run);
    if (finished.empty())
        return;
    run.output->commit(finished);
    writePreview(run);
}

}  // namespace orvalis::app
