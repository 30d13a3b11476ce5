#pragma once
// A look at one file's sound, independent of the engine, so that `sync` can say per file why
// an offset is missing or less certain: no audio stream, silence, or less sound than asked for.

#include <string>

namespace orvalis::app {

struct AudioCheck {
    bool hasAudio = false;
    bool silent = true;    // every decoded sample is zero (or nothing decoded)
    double seconds = 0;    // sound decoded, up to the limit
    std::string error;     // when the file or its audio cannot be read
};

AudioCheck checkAudio(const std::string &path, double limitSeconds);

}  // namespace orvalis::app
