#pragma once
// --orient YAW,PITCH,ROLL: the panorama turned as a whole (eng_setOrientation), shared by
// stitch, farm plan and info.

#include <string>

namespace orvalis::app {

struct OutputOrientation {
    double yaw = 0, pitch = 0, roll = 0;  // degrees
};

// The option's value words and help line, the same for every command that takes it.
constexpr const char *kOrientValue = "YAW,PITCH,ROLL";
constexpr const char *kOrientHelp =
    "turn the panorama by these degrees, in the Panotools convention of a project's y, p, r (default 0,0,0): "
    "positive yaw moves the scene right, positive pitch moves the view ahead up, positive roll turns the scene "
    "clockwise about the view ahead";

// Parses "YAW,PITCH,ROLL" (three decimal numbers of degrees, each within -360..360); throws
// UsageError naming --orient and the text otherwise.
OutputOrientation parseOrientation(const std::string &text);

// Hands it to the engine for the next eng_load.
void applyOrientation(const OutputOrientation &orientation);

// True when the turn tilts the rig more than a few degrees off level. The engine lays a rig out
// around the horizon (seams on longitudes), so such a turn can leave directions near the poles
// that no camera fills: about 1% of the sphere at 10 degrees of pitch, 17% at 45.
bool tiltsFarOffLevel(const OutputOrientation &orientation);

}  // namespace orvalis::app
