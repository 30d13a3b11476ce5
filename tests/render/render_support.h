#pragma once
// Helpers for the render tests: NV12 frames made from functions, output textures and read-back,
// and hand-built rigs whose cameras are plain longitude-latitude crops (an identity remap table),
// so the expected output of any scene is known exactly.

#include "gl_test.h"
#include "geometry/camera.h"
#include "render/gl_objects.h"
#include "synth/shared_frame_footage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvalis::test {

struct Yuv {
    uint8_t y, u, v;
};
// Limited-range grey of luma y, and the RGB fraction the remap pass makes of it.
inline Yuv grey(uint8_t y) { return {y, 128, 128}; }
inline double greyLevel(double y) { return 1.164 * (y - 16.0) / 255.0; }

struct Nv12Frame {
    GlTexture luma;    // GL_RED, width x height
    GlTexture chroma;  // GL_RG, half size, U in red and V in green
};
// Textures of NV12 planes in memory: luma width x height, chroma (width / 2) x (height / 2) pairs.
Nv12Frame uploadNv12(const uint8_t *luma, const uint8_t *chroma, int width, int height, bool nearest = false);
// A value rounded and clamped into a byte.
inline uint8_t byteOf(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); }
// Direction seen at image position (x, y) of a camera, its yaw, pitch and roll included.
void imageToDirection(const Camera &c, double x, double y, double *lon, double *lat);

// pixel(x, y) gives the colour at fractions x (left to right) and y (first row to last) of the
// frame, sampled at pixel centres; chroma is taken at the centre of each 2 x 2 block.
// nearest: sample the planes without filtering, so a remap position a hair off a texel centre
// still reads that texel alone.
Nv12Frame makeFrame(int width, int height, const std::function<Yuv(double x, double y)> &pixel,
                    bool nearest = false);

// An RGBA8 texture of the given size, every texel set to fill.
GlTexture makeOutputTexture(int width, int height, uint32_t fill = 0);
// Limited-range BT.601, as a camera writes it, of packed RGB rows; chroma is the mean of each 2 x 2
// block. The NV12 bytes (luma then interleaved chroma) go to bytes, the planes into textures.
Nv12Frame nv12FromRgb(int width, int height, const std::vector<uint8_t> &rgb, std::vector<uint8_t> &bytes);
// eng_renderCpu's NV12 output of width x height as RGBA rows in the GL output's order (its row r
// is the NV12 picture's row height - 1 - r), so both renders compare the same way up.
std::vector<uint8_t> rgbaOfCpuOutput(const std::vector<uint8_t> &nv12, int width, int height);
// RGBA bytes of the bound read framebuffer, row 0 first.
std::vector<uint8_t> readPixels(int width, int height);
// RGBA bytes of level 0 of a 2048 x 2048 texture.
std::vector<uint8_t> readTexture2048(GLuint texture);

// Makes camera's remap table the identity: intermediate (s, t) samples the frame at (s, t).
void fillIdentityRemap(Camera &camera);

// A rig of equirectangular crop cameras: each sees own-frame longitudes -lonSpan/2..+lonSpan/2
// across its frame's width and latitudes latMin (first row) .. latMax (last row). The layout
// places the seams. Frames are not made here.
struct RingDescription {
    std::vector<double> yaws;
    double lonSpan;
    double latMin = -pi / 2;
    double latMax = pi / 2;
    double frameWidth = 2048;
    double frameHeight = 512;
};
void installRing(const RingDescription &ring);

// The longitude and latitude that output pixel (column, row) shows in a mono render of
// width x height at vertical scale 1.
double outputLongitude(int column, int width);
double outputLatitude(int row, int height);
// Frame of camera i of the ring, painted from a scene given per absolute longitude and latitude.
Nv12Frame makeRingFrame(const Camera &camera, int width, int height,
                        const std::function<Yuv(double longitude, double latitude)> &scene, bool nearest = false);

// Runs eng_render over frames (one per camera of the rig) into output.
void render(const std::vector<Nv12Frame> &frames, GLuint output, int32_t layout, float verticalScale);

// GL test with eng_init before and eng_clean after every test; output size set per test.
class EngineTest : public GlTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Footage of a dual-fisheye project: one frame holding both lens circles (the texture pair to hand
// to both cameras), made with the project's own lens values and painted by paint.
struct ProjectSharedFrame {
    std::vector<app::synth::CroppedLens> lenses;  // the project's; the frame is made only if two
    std::vector<uint8_t> nv12;                    // the frame's NV12 bytes, luma then chroma
    Nv12Frame frame;
    // eng_render's texture names: the one frame for both cameras, then output.
    std::array<uint32_t, 5> textures(GLuint output) const
    {
        return {frame.luma.get(), frame.luma.get(), frame.chroma.get(), frame.chroma.get(), output};
    }
};
// error says why when the project's lenses cannot be read.
ProjectSharedFrame projectSharedFrame(
    const std::string &project, int width, int height,
    const std::function<void(const app::synth::SharedFrameFootage &footage, uint8_t *rgb)> &paint,
    std::string *error);

// Writes text to a new temporary file /tmp/<prefix>-XXXXXX.pto and returns its path; the caller
// removes it.
std::string writeTempProject(const std::string &prefix, const std::string &text);

// The fixture projects (tests/fixtures/projects) the tests of whole rigs run over, and how many
// images each has.
struct FixtureRig {
    const char *file;
    int images;
};
extern const std::array<FixtureRig, 5> kFixtureRigs;

// A test name made from a fixture's file name: "dual-fisheye-3840.pto" -> "dualfisheye3840".
std::string fixtureTestName(const std::string &file);

}  // namespace orvalis::test
