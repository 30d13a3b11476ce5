#pragma once
// The demo's shared sound: quiet noise with sharp clicks at irregular times, the same for
// every camera since they all hear one scene. A function of the scene's sample index, so a
// camera that started recording s seconds earlier simply reads it s seconds later.

#include <cstdint>

namespace orvalis::app::synth {

constexpr int kSoundRate = 48000;

// The scene's sound at sample index (scene time index / 48000 s), in -1..1.
float sceneSound(int64_t index);

}  // namespace orvalis::app::synth
