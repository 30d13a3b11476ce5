#include "synth/sound.h"

#include <cmath>

namespace orvalis::app::synth {
namespace {

uint64_t mix(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

// Uniform in -1..1 from an index.
float noise(int64_t index, uint64_t salt)
{
    return static_cast<float>(mix(static_cast<uint64_t>(index) * 0x9E3779B97F4A7C15ULL + salt) >> 11) /
               static_cast<float>(1ULL << 53) * 2.0f - 1.0f;
}

constexpr int64_t kClickSlot = kSoundRate / 4;  // one click somewhere in every quarter second
constexpr int64_t kClickLength = 240;           // 5 ms

}  // namespace

float sceneSound(int64_t index)
{
    float value = 0.04f * noise(index, 1);
    // The slot's click starts at a random place within it, so the clicks are not periodic
    // (a periodic sound would correlate equally well at several lags).
    int64_t slot = index >= 0 ? index / kClickSlot : (index - kClickSlot + 1) / kClickSlot;
    int64_t start = slot * kClickSlot + static_cast<int64_t>((noise(slot, 2) * 0.5f + 0.5f) * (kClickSlot - kClickLength));
    int64_t into = index - start;
    if (into >= 0 && into < kClickLength) {
        float amplitude = 0.5f + 0.3f * noise(slot, 3);
        value += amplitude * std::exp(-static_cast<float>(into) / 40.0f) * noise(index, 4);
    }
    return value;
}

}  // namespace orvalis::app::synth
