#pragma once
// The rig map of `orvalis info --map`: where on the sphere the engine puts each camera. The
// weights are not estimated beside the engine but measured from it: the engine stitches
// pictures that are one flat colour inside each camera's image (and black outside it), and
// each camera's weight per output pixel is solved from the colours read back. Coverage,
// crops, seams and blend bands are therefore exactly what eng_render does.

#include "inputs/camera_videos.h"
#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::app {

struct CoverageField {
    // Per output pixel (rows top, +90 degrees, first): the weights' sum, the camera that weighs
    // most (-1 for none) and its weight, and the next largest weight. That is all the map and
    // its figures need, so the field's size does not grow with the number of cameras.
    int width = 0, height = 0, cameras = 0;
    std::vector<float> total, best, second;
    std::vector<int32_t> lead;
    double uncoveredFraction = 0;      // of the sphere's area: directions whose weights add up to less than half
    std::vector<double> leadFraction;  // per camera: of the sphere's area, where it weighs most
    std::vector<uint8_t> masked;       // per output pixel: 1 where a camera sees the direction under a mask
};

// Where a direction counts as covered: the cameras' weights add up to at least this.
constexpr float kCoveredWeight = 0.5f;
// A camera takes part in a blend where its weight exceeds this and another's does too.
constexpr float kBlendWeight = 0.02f;

// Measures the loaded rig (eng_load done, n cameras, each image imageWidth x imageHeight in
// project order) at width x height. Needs the GL context and the engine's programs.
CoverageField measureCoverage(int n, const std::vector<std::pair<int, int>> &imageSizes, int width, int height);

// Loads the project into the engine (its own rig, apart from anything the caller read) for n
// cameras and measures it at width x height; with videos (one per camera), also stitches their
// first frames into *firstFrame (RGBA rows top first). Needs a current GL context. Throws
// CommandError when the engine refuses the project or a video.
CoverageField measureProject(const std::string &project, int n, const std::vector<std::pair<int, int>> &imageSizes,
                             int width, int height, const CameraVideos &videos, std::vector<uint8_t> *firstFrame);

// The map's colour of camera i (RGB).
void cameraColour(int camera, uint8_t rgb[3]);
std::string cameraColourText(int camera);  // "#rrggbb"

struct MapCamera {
    int index;
    double yawDegrees, pitchDegrees;  // the optical axis: where the camera's number goes
};

// Draws the map (RGBA rows top first): regions in their colours, overlap bands hatched, seams,
// uncovered directions marked, the grid, camera numbers, the uncovered percentage; over
// backdrop (the stitched first frame, same size) when it is not empty.
std::vector<uint8_t> drawRigMap(const CoverageField &field, const std::vector<MapCamera> &cameras,
                                const std::vector<uint8_t> &backdrop);

}  // namespace orvalis::app
