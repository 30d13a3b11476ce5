#pragma once
// One synthetic camera of the demo rig and the inverse of the engine's lens model: from a
// pixel of the camera's picture to the direction it sees. The engine maps directions to image
// positions (a full-frame fisheye: equidistant angle to radius, the radial polynomial
// a r^4 + b r^3 + c r^2 + (1-a-b-c) r, lens shifts d and e in pixels, then yaw, pitch and
// roll); rendering every pixel through the exact inverse gives footage the engine must stitch
// back into the scene.

#include <string>

namespace orvalis::app::synth {

struct FisheyeCamera {
    int width = 640, height = 640;   // pixels
    double fieldOfView = 180;        // degrees across the longer side
    double yaw = 0, pitch = 0, roll = 0;  // degrees
    double a = 0, b = 0, c = 0;      // radial polynomial
    double d = 0, e = 0;             // lens shift in pixels (e > 0 moves the picture down)
};

struct Direction {
    bool valid;  // false where the lens polynomial cannot be inverted (beyond its turning point)
    double longitude, latitude;  // radians, longitude absolute (yaw included)
};

// The direction seen at image position (x, y), fractions of width and height from the top left.
Direction directionAt(const FisheyeCamera &camera, double x, double y);

// The inverse direction: the image position of a direction, as the engine computes it
// (false when the direction lies behind the lens's reach). Used to check the inverse.
bool imagePositionOf(const FisheyeCamera &camera, double longitude, double latitude, double *x, double *y);

// The camera's image line of a Panotools project: "i w.. h.. f3 v.. y.. p.. r.. a.. b.. c.. d.. e.. n"..."".
std::string panotoolsImageLine(const FisheyeCamera &camera, const std::string &imageName);

}  // namespace orvalis::app::synth
