/*
 * Runs the engine's synchroniser over a set of files and puts its result code into words for the
 * user.
 */
#include "inputs/audio_offsets.h"

#include "inputs/engine_session.h"

namespace orvalis::app {

AudioOffsets measureAudioOffsets(const std::vector<std::string> &paths, double limitSeconds)
{
    AudioOffsets offsets;
    // Not used by name, but its constructor hands the paths to the engine, so it must come before
    // processAudios.
    AudioSyncer syncer(paths);
    offsets.summary = processAudios(static_cast<float>(limitSeconds));
    // One value per path, in the same order; code 103 fills in 0.0 without asking the engine for a
    // shift.
    for (size_t i = 0; i < paths.size(); ++i)
        offsets.seconds.push_back(offsets.summary == 103 ? 0.0 : getAudioShiftAt(static_cast<int32_t>(i)));
    return offsets;
}

std::string audioSummaryText(int summary)
{
    switch (summary) {
    case 0:
        return "";
    case 1:
        return "some offsets came from the shorter window: their full-window peak lay near the edge of the "
               "search range (offsets near half the window); check them";
    case -1:
        return "some files have no usable sound (no audio stream, unreadable or silent); their offset is 0";
    case 103:
        return "no files to synchronise";
    default:
        return "the synchroniser returned the unknown code " + std::to_string(summary);
    }
}

}  // namespace orvalis::app
