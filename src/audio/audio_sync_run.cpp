#include "audio/audio_track_reader.h"
#include "audio/offset_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace orvalis {
namespace {

constexpr float kNothingRead = std::numeric_limits<float>::max();

// Reads every file into tracks and returns the smallest last-sample time of the files read
// (kNothingRead when none was). A set-up failure while resampling starts the fallback: every file
// again from the first, at its own format. Later set-up failures skip their file; skipped files
// leave the resample setting alone, so every track of a run shares one rate.
float readAllFiles(AudioSyncer &syncer, float timeLimit, std::vector<AudioTrack> &tracks)
{
    float shortestTime = kNothingRead;
    uint32_t i = 0;
    while (i < syncer.fileCount) {
        FileOutcome outcome = readAudioFile(syncer, i, timeLimit, tracks[i]);
        if (outcome == FileOutcome::Read) {
            shortestTime = std::min(shortestTime, tracks[i].lastSampleTime);
        } else if (outcome == FileOutcome::SetUpFailed) {
            tracks[i] = AudioTrack{};
            if (syncer.resampleEnabled) {
                syncer.resampleEnabled = 0;
                for (AudioTrack &track : tracks)
                    track = AudioTrack{};
                i = 0;
                continue;
            }
        }
        ++i;
    }
    return shortestTime;
}

uint32_t wholeSamples(float value, size_t limit)
{
    if (!(value > 0.0f))
        return 0;
    return static_cast<uint32_t>(std::min(static_cast<double>(std::trunc(value)), static_cast<double>(limit)));
}

struct Window {
    uint32_t n = 0;  // samples compared per track
    uint32_t a = 0;  // the smallest overlap searched, half of n
};

// The whole seconds that every read file reached, at the run's rate. The window never reaches past
// the longest decoded track: beyond it every track holds only zeros, and a file whose time stamps
// jump far ahead must not make the window (and its transforms) arbitrarily large.
Window windowFor(float shortestTime, uint32_t rate, const std::vector<AudioTrack> &tracks)
{
    Window window;
    if (shortestTime == kNothingRead)
        return window;
    size_t longest = 0;
    for (const AudioTrack &track : tracks)
        longest = std::max(longest, track.samples.size());
    longest = std::min<size_t>(longest, std::numeric_limits<int32_t>::max());
    const float secs = std::trunc(shortestTime);
    const float rateF = static_cast<float>(rate);
    window.n = wholeSamples(rateF * secs, longest);
    window.a = std::min(wholeSamples(rateF * secs * 0.5f, longest), window.n / 2);
    return window;
}

int32_t summaryCode(const std::vector<int32_t> &statuses)
{
    bool shortWindow = false;
    for (int32_t status : statuses) {
        if (status == kTrackSilent)
            return kSyncSomeSilent;
        shortWindow = shortWindow || status == kShiftShortWindow;
    }
    return shortWindow ? kSyncSomeShortWindow : kSyncAllFullWindow;
}

}  // namespace

int32_t runAudioSync(AudioSyncer &syncer, float timeLimit)
{
    const uint32_t count = syncer.fileCount;
    std::vector<AudioTrack> tracks(count);
    const float shortestTime = readAllFiles(syncer, timeLimit, tracks);

    // Shifts are counted at one rate. A track delivered at another (native files of different rates
    // after the fallback) cannot be compared, so it counts as silent rather than giving a wrong shift.
    const uint32_t rate = shiftRate(syncer);
    for (AudioTrack &track : tracks)
        if (track.rate != rate)
            track = AudioTrack{};
    const Window window = windowFor(shortestTime, rate, tracks);

    auto shifts = std::make_unique<int32_t[]>(count);
    delete[] syncer.fileShifts;
    syncer.fileShifts = shifts.release();
    std::vector<int32_t> statuses(count);
    if (count == 0)
        return kSyncNoFiles;

    // Samples that were not decoded are zero.
    std::vector<const int16_t *> samples(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (tracks[i].samples.size() < window.n)
            tracks[i].samples.resize(window.n, 0);
        samples[i] = tracks[i].samples.data();
    }
    estimateShifts(samples.data(), count, window.n, window.a, syncer.fileShifts, statuses.data());
    return summaryCode(statuses);
}

}  // namespace orvalis
