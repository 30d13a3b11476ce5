#pragma once
// The audio synchroniser: the file list of one measurement, its settings and its results. At most
// one exists at a time (currentSyncer); zrvAudioSync creates it and deleteSyncer releases it.

#include <cstdint>

namespace orvalis {

struct AudioSyncer {
    char16_t **filePaths;     // fileCount zero-terminated copies; the same array as syncPaths, which owns it
    int32_t *fileShifts;      // fileCount shifts in samples at the rate below; null before the first run
    uint32_t fileCount;
    uint32_t nativeChannels;  // of the native audio type of the last file a run opened
    uint32_t nativeRate;      // Hz, of that native type
    uint32_t targetRate;      // Hz, asked for while resampleEnabled is set
    uint32_t targetChannels;
    uint32_t resampleEnabled; // cleared for good when a run falls back to the files' native formats
};

extern AudioSyncer *currentSyncer;
extern char16_t **syncPaths;
extern uint32_t syncPathCount;

// The rate the shifts are counted in: targetRate while resampling, else nativeRate.
inline uint32_t shiftRate(const AudioSyncer &syncer)
{
    return syncer.resampleEnabled ? syncer.targetRate : syncer.nativeRate;
}

}  // namespace orvalis
