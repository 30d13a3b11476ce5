#pragma once
// Writes one synthetic camera file: H.264 video (libx264 where present) and AAC sound in an
// MP4, as a real camera would, so that the demo exercises the engine's real decoders.

#include <cstdint>
#include <functional>
#include <string>

namespace orvalis::app::synth {

struct FootageFormat {
    int width = 640, height = 640;
    int frameRate = 30;
    long frameCount = 90;
    long soundSamples = 0;  // at kSoundRate, mono
};

// renderFrame(k, rgb) fills frame k as packed RGB rows, top row first; sound(i) gives sample i.
// Returns "" on success, else what failed.
std::string writeFootage(const std::string &path, const FootageFormat &format,
                         const std::function<void(long, uint8_t *)> &renderFrame,
                         const std::function<float(long)> &sound);

}  // namespace orvalis::app::synth
