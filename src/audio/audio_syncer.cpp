#include "audio/audio_syncer.h"

#include "OrvalisEngine.h"
#include "audio/audio_track_reader.h"

#include <algorithm>
#include <exception>
#include <new>

namespace orvalis {

AudioSyncer *currentSyncer = nullptr;
char16_t **syncPaths = nullptr;
uint32_t syncPathCount = 0;

namespace {

constexpr uint32_t kTargetRate = 8000;
constexpr uint32_t kTargetChannels = 1;

void releasePaths(char16_t **paths, uint32_t count)
{
    if (!paths)
        return;
    for (uint32_t i = 0; i < count; ++i)
        delete[] paths[i];
    delete[] paths;
}

// A zero-terminated copy; a null path is taken as an empty one, which no reader can open.
char16_t *copyPath(const char16_t *path)
{
    if (!path)
        path = u"";
    size_t length = 0;
    while (path[length] != 0)
        ++length;
    char16_t *copy = new (std::nothrow) char16_t[length + 1];
    if (copy) {
        std::copy(path, path + length, copy);
        copy[length] = 0;
    }
    return copy;
}

}  // namespace
}  // namespace orvalis

using namespace orvalis;

ORVALIS_API void zrvAudioSync(const char16_t *const *paths, uint32_t count)
{
    if (currentSyncer || (count > 0 && !paths))
        return;
    // Everything is built first and installed at the end, so running out of memory leaves no syncer.
    char16_t **copies = new (std::nothrow) char16_t *[count]();
    if (!copies)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        copies[i] = copyPath(paths[i]);
        if (!copies[i]) {
            releasePaths(copies, count);
            return;
        }
    }
    auto *syncer = new (std::nothrow) AudioSyncer{copies, nullptr, count, 0, 0, kTargetRate, kTargetChannels, 1};
    if (!syncer) {
        releasePaths(copies, count);
        return;
    }
    syncPaths = copies;
    syncPathCount = count;
    currentSyncer = syncer;
}

ORVALIS_API int32_t processAudios(float seconds)
{
    if (!currentSyncer)
        return kSyncNoFiles;
    try {
        return runAudioSync(*currentSyncer, seconds);
    } catch (const std::exception &) {
        // Out of memory for the tracks or the transforms: no file could be measured.
        if (currentSyncer->fileShifts)
            std::fill(currentSyncer->fileShifts, currentSyncer->fileShifts + currentSyncer->fileCount, 0);
        return kSyncSomeSilent;
    }
}

ORVALIS_API float getAudioShiftAt(int32_t index)
{
    const AudioSyncer *syncer = currentSyncer;
    if (!syncer || !syncer->fileShifts || index < 0 || static_cast<uint32_t>(index) >= syncer->fileCount)
        return 0.0f;
    // A fallback run in which no file reached its native type leaves no rate to divide by.
    const uint32_t rate = shiftRate(*syncer);
    if (rate == 0)
        return 0.0f;
    return static_cast<float>(syncer->fileShifts[index]) / static_cast<float>(rate);
}

ORVALIS_API void deleteSyncer(void)
{
    releasePaths(syncPaths, syncPathCount);
    syncPaths = nullptr;
    syncPathCount = 0;
    if (currentSyncer) {
        delete[] currentSyncer->fileShifts;
        delete currentSyncer;
    }
    currentSyncer = nullptr;
}
