#pragma once
// A rig of real fisheye cameras loaded with eng_load, with frames painted from a detailed scene
// through the lens model, and an independent reference remap of the same frames: per output
// pixel the lens model's exact source position in the most central camera, sampled once,
// bilinearly. Pictures are compared by luma after a Gaussian low-pass of one pixel, so the
// figure is of detail kept, not of the filter.

#include "render_support.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvalis::test {

// One camera frame kept on the CPU as well as in GL: limited-range planes as a decoder gives them.
struct RigFrame {
    int width = 0, height = 0;
    std::vector<uint8_t> luma;    // width x height
    std::vector<uint8_t> chroma;  // (width / 2) x (height / 2) interleaved U, V
    Nv12Frame textures;
};

// Colour of the scene in a direction (absolute longitude, latitude), limited-range Y, U, V.
using RigScene = std::function<void(double lon, double lat, double *y, double *u, double *v)>;

// Fine detail of three wavelengths (about 0.012, 0.006 and 0.0035 radians) over smooth colour.
void detailedScene(double lon, double lat, double *y, double *u, double *v);

// A .pto of count full-frame fisheyes of size x size pixels and fov degrees, evenly in yaw.
std::string fisheyeRigProject(int count, int size, double fov);

// A camera's response for painting: display value (0..1) to linear light and back.
struct PaintResponse {
    std::function<double(double)> toLinear, toDisplay;
};

// Paints camera's frame from the scene through the inverse lens (yaw, pitch and roll), with gain
// per channel and a vignetting factor of the radius (1 at the centre) applied: to the RGB values
// themselves, or with a response to their linear light (the scene's values are what the camera
// records at a gain of 1).
RigFrame paintFrame(const Camera &camera, int width, int height, const RigScene &scene,
                    const double gain[3] = nullptr, const std::function<double(double r)> &vignette = {},
                    const PaintResponse *response = nullptr);

// eng_render of the frames' textures into a mono width x height panorama, vertical scale 1, read back.
std::vector<uint8_t> glStitchPixels(const std::vector<RigFrame> &frames, int width, int height);

// eng_renderCpu of the frames into a mono width x height panorama, vertical scale 1, as RGBA in
// readPixels' row order (the framebuffer's bottom row first), converted as the remap programs
// convert; empty when the CPU stitch refuses.
std::vector<uint8_t> cpuStitchPixels(const std::vector<RigFrame> &frames, int width, int height);

// Luma (0..255, BT.601 weights) of the region of rows firstRow..lastRow of an RGBA picture.
struct LumaPicture {
    int width = 0, height = 0;  // height = rows of the region
    std::vector<float> values;
};
LumaPicture lumaOf(const std::vector<uint8_t> &rgba, int width, int firstRow, int lastRow);
// The reference remap and the scene itself at output pixel centres (mono, vertical scale 1).
LumaPicture referenceRemap(const std::vector<RigFrame> &frames, int width, int height, int firstRow, int lastRow);
LumaPicture sceneTruth(const RigScene &scene, int width, int height, int firstRow, int lastRow);

// Gaussian of sigma 1 pixel, wrapping across longitude and clamped at the region's edge rows.
LumaPicture lowPass(const LumaPicture &picture);
// PSNR of a against b, leaving out margin rows at the top and bottom of the region.
double psnr(const LumaPicture &a, const LumaPicture &b, int margin = 4);
// Mean square of (picture - its low-pass): the energy of the finest detail.
double detailEnergy(const LumaPicture &picture, int margin = 4);

// Rows of an output height whose latitude lies within +-limit radians.
void rowsWithin(double limit, int height, int *firstRow, int *lastRow);

// With ORVALIS_PREVIEW_DIR set, writes the RGBA picture (row 0 first) there as name.ppm to look at.
void keepPreview(const std::string &name, const std::vector<uint8_t> &rgba, int width, int height);

}  // namespace orvalis::test
