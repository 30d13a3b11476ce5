#pragma once
// The demo's scene: a procedural panorama defined for every direction and time, so that each
// synthetic camera can be rendered from it and the stitched result compared with it.
// Longitude grows with the engine's yaw, latitude is positive upward, both in radians.
//
// It has a colour wheel around the horizon (a mirrored or misplaced camera shows the wrong
// hues), diagonal stripes drifting in longitude with time (a camera started at the wrong
// frame shows them displaced), and bright spots moving along the horizon. Its finest detail
// has a wavelength of about 7 degrees, which cameras of 640 pixels over 180 degrees resolve.

namespace orvalis::app::synth {

struct Rgb {
    float r, g, b;  // 0..1
};

// The parts of the colour that do not change with time, computed once per direction.
struct SceneDirection {
    float x, y, z;  // unit vector: x at longitude 0, y at longitude 90 degrees, z up
    Rgb base;
    float stripeSin, stripeCos, ringSin, ringCos;  // the moving patterns' phases at time 0
};

// The parts that change with time only, computed once per frame.
struct SceneMoment {
    float stripeSin, stripeCos, ringSin, ringCos;
    float spots[3][3];  // unit vectors of the moving spots
};

SceneDirection sceneDirection(double longitude, double latitude);
SceneMoment sceneMoment(double time);
// The same as the colour at (direction, moment), with every sine taken by angle addition.
Rgb sceneColour(const SceneDirection &direction, const SceneMoment &moment);

}  // namespace orvalis::app::synth
