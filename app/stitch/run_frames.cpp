// The stitch's frame loop: each output frame's cameras moved to its moment, its exposure tracked,
// rendered (GL or CPU) and handed to the encoder, until the planned end, a camera's end or Ctrl-C.

#include "stitch/stitch_run.h"

#include "OrvalisEngine.h"
#include "output/output_colour.h"
#include "support/command_line.h"
#include "support/console.h"
#include "support/interrupt.h"
#include "support/progress.h"
#include "stitch/look_ahead_turns.h"
#include "stitch/track_in_run.h"

#include <algorithm>
#include <future>
#include <memory>
#include <utility>

namespace orvalis::app {
namespace {

// Moves every video to its frame of the output frame's time and hands it to the images it feeds;
// false when a video has no more frames, with *ended set to that video.
bool advanceCameras(std::vector<CameraClock> &clocks, const std::vector<int> &videoOfImage,
                    std::vector<uint32_t> &textures, double elapsed, int *ended)
{
    for (size_t v = 0; v < clocks.size(); ++v)
        if (!clocks[v].showAt(elapsed)) {
            *ended = static_cast<int>(v);
            return false;
        }
    const size_t n = videoOfImage.size();
    for (size_t i = 0; i < n; ++i) {
        textures[i] = clocks[videoOfImage[i]].luma();
        textures[n + i] = clocks[videoOfImage[i]].chroma();
    }
    return true;
}

// The stitched frame as RGBA rows top first, for the observer and the preview.
std::vector<uint8_t> stitchedPicture(const StitchRun &run)
{
    const StitchReport &report = run.report;
    return report.cpuRender ? rgbaFromNv12(run.picture.data(), report.width, report.height, run.outputBt709)
                            : readStitchedFrame(report.width, report.height);
}

// Output frame k's cameras on their frames; false at a camera's end.
bool fetchFrame(StitchRun &run, long k)
{
    auto t0 = RunClock::now();
    bool more = advanceCameras(run.clocks, run.sources.videoOfImage, run.textures,
                               (run.settings.firstFrame + k) / run.report.frameRate, &run.endedCamera) &&
                (!run.report.cpuRender || framesInMemory(run));
    run.report.decodeSeconds += secondsSince(t0);
    return more;
}

// With --distance auto, the seams' distances follow the scene a few times a second (the engine
// does nothing for a rig whose lenses all sit at the centre); true when any was measured.
bool followDistance(StitchRun &run, long k)
{
    constexpr long kFollowEvery = 10;
    if (!run.settings.geometry.follow || k % kFollowEvery != 0 || run.frames.size() != static_cast<size_t>(run.n))
        return false;
    // The GL render's decoders keep their frames in memory too.
    if (!run.report.cpuRender && !framesInMemory(run))
        return false;
    return eng_followSeamDistances(run.frames.data()) > 0;
}

void renderFrame(StitchRun &run, const Stabilisation &turns, TrackInRun *tracking, long k)
{
    const StitchSettings &settings = run.settings;
    StitchReport &report = run.report;
    auto t1 = RunClock::now();
    trackExposure(run, k);
    applyTurn(turns, settings.firstFrame + k);
    const bool followed = followDistance(run, k);
    if (!report.cpuRender)
        eng_render(run.textures.data(), settings.layout, -1.0f);
    // Frame 0 was stitched as the CPU render started, before any exposure, distance or turn was set.
    else if ((k > 0 || run.exposure != "none" || followed || !turns.turns.empty()) &&
             eng_renderCpu(run.frames.data(), settings.layout, -1.0f, run.picture.data()) == 0)
        throw CommandError("the CPU render could not stitch frame " + std::to_string(k));
    if (tracking)
        tracking->turnFrame(k);
    report.renderSeconds += secondsSince(t1);
    if (settings.frameObserver) {
        auto t = RunClock::now();
        settings.frameObserver(k, report.width, report.height, [&run] { return stitchedPicture(run); });
        report.observerSeconds += secondsSince(t);
    }
    if (run.preview && k == run.previewFrame)
        run.previewPixels = stitchedPicture(run);
}

// Frame k written: accepted, counted, the start-up time taken at the first.
void countFrame(StitchRun &run, long k, int32_t accepted)
{
    if (!accepted)
        throw CommandError(writeFailureText(run.settings.output, "the encoder refused frame " + std::to_string(k)));
    if (k == 0)
        run.report.firstFrameSeconds = secondsSince(processStart);
    run.report.framesWritten = k + 1;
}

// The CPU stitch's frames go to the encoder on a thread of their own, one frame in flight: the
// encoder copies frame k and writes its sound while the cameras step on and frame k + 1 is
// rendered into the other picture. A stabilised frame is turned on that thread too, beside the
// next stitch. The frames and their order are those of a run in one thread.
class EncodeInFlight {
public:
    explicit EncodeInFlight(StitchRun &run) : run_(run) {}
    ~EncodeInFlight()
    {
        if (pending_.valid())
            pending_.wait();
    }
    EncodeInFlight(const EncodeInFlight &) = delete;
    EncodeInFlight &operator=(const EncodeInFlight &) = delete;

    // Hands over frame k (in run.picture), once the frame before is written; run.picture is then
    // the other picture, free to render into.
    void submit(long k)
    {
        finish();
        const uint8_t *frame = run_.picture.data();
        pending_ = std::async(std::launch::async, [frame] { return encodeFrame(frame); });
        frame_ = k;
        std::swap(run_.picture, run_.spare);
    }
    // Hands over a held frame to be turned into run.picture and written; its unturned picture
    // goes back to turns once written.
    void submitTurned(TurnDue due, LookAheadTurns &turns)
    {
        finish();
        uint8_t *frame = run_.picture.data();
        unturned_ = std::move(due.picture);
        giveBackTo_ = &turns;
        const uint8_t *from = unturned_.data();
        const int32_t layout = run_.settings.layout;
        const double yaw = due.yaw, pitch = due.pitch, roll = due.roll;
        pending_ = std::async(std::launch::async, [=] {
            if (!eng_turnPictureCpuBy(from, frame, layout, -1.0f, yaw, pitch, roll))
                return kNotTurned;
            return encodeFrame(frame);
        });
        frame_ = due.frame;
        std::swap(run_.picture, run_.spare);
    }
    // Waits for the frame in flight, if any, and counts it.
    void finish()
    {
        if (!pending_.valid())
            return;
        auto t = RunClock::now();
        const int32_t accepted = pending_.get();
        run_.report.encodeSeconds += secondsSince(t);
        if (giveBackTo_) {
            giveBackTo_->giveBack(std::move(unturned_));
            giveBackTo_ = nullptr;
        }
        if (accepted == kNotTurned)
            throw CommandError("the CPU render could not turn frame " + std::to_string(frame_));
        countFrame(run_, frame_, accepted);
    }

private:
    static constexpr int32_t kNotTurned = -1;

    StitchRun &run_;
    std::future<int32_t> pending_;
    long frame_ = -1;
    std::vector<uint8_t> unturned_;  // of the frame in flight, while it is turned
    LookAheadTurns *giveBackTo_ = nullptr;
};

void writeFrame(StitchRun &run, long k, EncodeInFlight &inFlight)
{
    if (run.report.cpuRender) {
        inFlight.submit(k);
        return;
    }
    auto t2 = RunClock::now();
    int32_t accepted = encode();
    run.report.encodeSeconds += secondsSince(t2);
    countFrame(run, k, accepted);
}

// The held frames whose smoothed turn is known (all of them once the stitch has ended), turned and
// written in order.
void writeSmoothed(StitchRun &run, LookAheadTurns &smoothing, bool ended, EncodeInFlight &inFlight)
{
    TurnDue due;
    while (smoothing.next(ended, &due)) {
        if (!(run.preview && due.frame == run.previewFrame)) {
            inFlight.submitTurned(std::move(due), smoothing);
            continue;
        }
        // The preview is of the turned frame: this one is turned here.
        auto t0 = RunClock::now();
        if (!eng_turnPictureCpuBy(due.picture.data(), run.picture.data(), run.settings.layout, -1.0f, due.yaw,
                                  due.pitch, due.roll))
            throw CommandError("the CPU render could not turn frame " + std::to_string(due.frame));
        run.report.renderSeconds += secondsSince(t0);
        run.previewPixels = stitchedPicture(run);
        writeFrame(run, due.frame, inFlight);
        smoothing.giveBack(std::move(due.picture));
    }
}

}  // namespace

void runFrames(StitchRun &run)
{
    StitchReport &report = run.report;
    run.previewFrame = std::min(std::max(0L, run.settings.previewFrame), run.total - 1);
    if (interruptRequested())
        throw Interrupted("interrupted before the first frame; no output");
    // The camera's record is read here, where the frames' times are known.
    Stabilisation turns = run.settings.stabilisation;
    if (turns.mode != STABILISE_NONE && turns.fromMetadata && turns.turns.empty()) {
        const std::string note = readRecordedTurns(turns, run.settings.videos.at(0), run.starts.at(0),
                                                   report.frameRate, run.settings.firstFrame + run.total);
        if (!run.settings.quiet)
            printNote(note);
    }
    struct TurnCleared {
        ~TurnCleared() { clearTurn(); }
    } cleared;
    const bool inRun = turns.trackInRun && turns.turns.empty();
    if (inRun && turns.mode == STABILISE_SMOOTH && !report.cpuRender)
        throw CommandError("--stabilise smooth looks ahead on the CPU render only, and this run stitches on GL; "
                           "give --render gpu to measure the turns in a first pass");
    // The GL render's lock measures and stitches again in place; the CPU's holds frames ahead.
    const std::unique_ptr<TrackInRun> tracking =
        inRun && !report.cpuRender ? std::make_unique<TrackInRun>(run) : nullptr;
    const std::unique_ptr<LookAheadTurns> smoothing =
        inRun && report.cpuRender ? std::make_unique<LookAheadTurns>(run, turns.mode, turns.smoothSeconds) : nullptr;
    Progress progress(run.total, run.settings.quiet, run.settings.logEvery);
    if (report.cpuRender)
        run.spare.assign(run.picture.size(), 0);
    EncodeInFlight inFlight(run);
    auto loopStart = RunClock::now();
    for (long k = 0; k < run.total; ++k) {
        if (k > 0 && !fetchFrame(run, k))
            break;
        renderFrame(run, turns, tracking.get(), k);
        if (smoothing) {
            smoothing->take(k);
            writeSmoothed(run, *smoothing, false, inFlight);
        } else {
            writeFrame(run, k, inFlight);
        }
        progress.update(report.framesWritten);
        if (interruptRequested()) {
            report.interrupted = true;
            break;
        }
    }
    if (smoothing)
        writeSmoothed(run, *smoothing, true, inFlight);
    inFlight.finish();
    report.seconds = secondsSince(loopStart);
    progress.finish(report.framesWritten);
    if (tracking && !run.settings.quiet)
        printNote(tracking->note());
    if (smoothing && !run.settings.quiet)
        printNote(smoothing->note());
    if (report.framesWritten == 0)
        throw Interrupted("interrupted before any frame was written; no output");
}

}  // namespace orvalis::app
