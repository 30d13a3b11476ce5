#include "synth/scene.h"

#include <algorithm>
#include <cmath>

namespace orvalis::app::synth {
namespace {

constexpr double kPi = 3.14159265358979323846;

Rgb hueWheel(double longitude)
{
    // Six linear segments of the hue circle, continuous across +-180 degrees.
    double h = (longitude + kPi) / (2 * kPi) * 6.0;
    auto channel = [&](double offset) {
        double d = std::fmod(h + offset, 6.0);
        if (d < 0)
            d += 6.0;
        return static_cast<float>(std::clamp(std::fabs(d - 3.0) - 1.0, 0.0, 1.0));
    };
    return {channel(0), channel(4), channel(2)};
}

struct Spot {
    double longitude0, latitude, speed;  // radians, radians per second
    Rgb colour;
};

const Spot kSpots[3] = {
    {0.3, 0.15, 0.35, {1.0f, 0.95f, 0.6f}},
    {2.2, -0.25, -0.25, {0.6f, 1.0f, 0.9f}},
    {-1.9, 0.4, 0.2, {1.0f, 0.7f, 0.9f}},
};
constexpr double kSpotRadius = 0.10;                   // radians (about 6 degrees)
const float kSpotReach = static_cast<float>(std::cos(3 * kSpotRadius));  // beyond three radii a spot adds nothing

// Stripes: 48 periods around the horizon (an integer keeps them continuous at 180 degrees),
// drifting about 10 degrees a second; rings across the latitudes, drifting the other way.
double stripePhase(double longitude, double latitude) { return 48.0 * longitude + 24.0 * latitude; }
double ringPhase(double longitude, double latitude) { return 30.0 * latitude + 4.0 * std::sin(3.0 * longitude); }
constexpr double kStripeSpeed = -8.0, kRingSpeed = 3.0;  // radians of phase per second

}  // namespace

SceneDirection sceneDirection(double longitude, double latitude)
{
    SceneDirection d;
    d.x = static_cast<float>(std::cos(latitude) * std::cos(longitude));
    d.y = static_cast<float>(std::cos(latitude) * std::sin(longitude));
    d.z = static_cast<float>(std::sin(latitude));
    Rgb hue = hueWheel(longitude);
    // Pale towards the poles, so the colour wheel's singular points stay calm.
    float saturation = static_cast<float>(0.65 * std::cos(latitude));
    float light = static_cast<float>(0.55 + 0.2 * std::sin(latitude));
    d.base = {light * (1 - saturation + saturation * hue.r), light * (1 - saturation + saturation * hue.g),
              light * (1 - saturation + saturation * hue.b)};
    double stripe = stripePhase(longitude, latitude), ring = ringPhase(longitude, latitude);
    d.stripeSin = static_cast<float>(std::sin(stripe));
    d.stripeCos = static_cast<float>(std::cos(stripe));
    d.ringSin = static_cast<float>(std::sin(ring));
    d.ringCos = static_cast<float>(std::cos(ring));
    return d;
}

SceneMoment sceneMoment(double time)
{
    SceneMoment m;
    m.stripeSin = static_cast<float>(std::sin(kStripeSpeed * time));
    m.stripeCos = static_cast<float>(std::cos(kStripeSpeed * time));
    m.ringSin = static_cast<float>(std::sin(kRingSpeed * time));
    m.ringCos = static_cast<float>(std::cos(kRingSpeed * time));
    for (int k = 0; k < 3; ++k) {
        double lon = kSpots[k].longitude0 + kSpots[k].speed * time, lat = kSpots[k].latitude;
        m.spots[k][0] = static_cast<float>(std::cos(lat) * std::cos(lon));
        m.spots[k][1] = static_cast<float>(std::cos(lat) * std::sin(lon));
        m.spots[k][2] = static_cast<float>(std::sin(lat));
    }
    return m;
}

Rgb sceneColour(const SceneDirection &d, const SceneMoment &m)
{
    // sin(p + w t) = sin p cos wt + cos p sin wt
    float stripes = d.stripeSin * m.stripeCos + d.stripeCos * m.stripeSin;
    float rings = d.ringSin * m.ringCos + d.ringCos * m.ringSin;
    float modulation = 0.62f + 0.22f * stripes + 0.14f * rings;
    Rgb c{d.base.r * modulation, d.base.g * modulation, d.base.b * modulation};
    for (int k = 0; k < 3; ++k) {
        float dot = m.spots[k][0] * d.x + m.spots[k][1] * d.y + m.spots[k][2] * d.z;
        if (dot < kSpotReach)
            continue;
        float distance = std::acos(std::min(dot, 1.0f)) / static_cast<float>(kSpotRadius);
        float weight = std::exp(-0.5f * distance * distance);
        const Rgb &spot = kSpots[k].colour;
        c.r += weight * (spot.r - c.r);
        c.g += weight * (spot.g - c.g);
        c.b += weight * (spot.b - c.b);
    }
    return c;
}

}  // namespace orvalis::app::synth
