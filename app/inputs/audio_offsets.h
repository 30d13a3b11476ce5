#pragma once
// Camera offsets from the shared sound, through the engine's synchroniser. Needs the media
// platform started.

#include <string>
#include <vector>

namespace orvalis::app {

struct AudioOffsets {
    int summary = 0;              // processAudios' code: 0, 1 (shorter window), -1 (a file silent), 103
    std::vector<double> seconds;  // per file, how much later the sound occurs than in the earliest file
};

AudioOffsets measureAudioOffsets(const std::vector<std::string> &paths, double limitSeconds);

// The summary code in words ("" for 0).
std::string audioSummaryText(int summary);

}  // namespace orvalis::app
