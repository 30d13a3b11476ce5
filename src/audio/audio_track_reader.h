#pragma once
// Reading one camera file's first audio stream into a mono 16-bit track through the media layer's
// audio reader, and the run over every file of a synchroniser.

#include "audio/audio_syncer.h"

#include <cstdint>
#include <vector>

namespace orvalis {

// One file's decoded audio. Multi-channel output (native reading) is mixed down as it is copied,
// so a track is always one sequence of samples at rate.
struct AudioTrack {
    std::vector<int16_t> samples;
    uint32_t rate = 0;           // Hz of the output type the reader delivered
    float lastSampleTime = 0.0f; // seconds, the time of the last sample read
};

enum class FileOutcome {
    Read,         // the track holds what was read, up to the time limit or the end
    Skipped,      // no reader or no audio stream: the track stays empty
    SetUpFailed,  // the output type could not be set up
};

// Reads file index of the syncer, up to the first sample whose time reaches timeLimit (seconds;
// nothing is read when timeLimit <= 0). While syncer.resampleEnabled is set the output is asked for
// at targetRate and targetChannels, else at the file's own format. Writes nativeChannels and
// nativeRate from the file's native type.
FileOutcome readAudioFile(AudioSyncer &syncer, uint32_t index, float timeLimit, AudioTrack &track);

// Summary codes of a run.
constexpr int32_t kSyncAllFullWindow = 0;
constexpr int32_t kSyncSomeShortWindow = 1;
constexpr int32_t kSyncSomeSilent = -1;
constexpr int32_t kSyncNoFiles = 103;

// Reads every file, cuts the tracks to the whole seconds that every read file reached and
// estimates the shifts into a new syncer.fileShifts. Returns one of the summary codes.
int32_t runAudioSync(AudioSyncer &syncer, float timeLimit);

}  // namespace orvalis
