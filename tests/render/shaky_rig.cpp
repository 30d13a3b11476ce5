/*
 * Paints the frames of a four-camera fisheye rig that pans and shakes in front of a fixed noise
 * scene, optionally with a sliding checkered disc, and stitches such frames on the CPU. Everything
 * is a pure function of the frame number and the options, so a test can ask for the true attitude
 * of a frame and get exactly the one it was painted with. Painting reads the engine's loaded
 * cameras, so the rig's project has to be loaded first.
 */
#include "shaky_rig.h"

#include "OrvalisEngine.h"

#include <cmath>
#include <cstdint>

namespace orvalis::test {
namespace {

// Maps three integers to a repeatable value from 0 to 1, both ends included. The arithmetic is
// unsigned, so overflow wraps and negative grid cells are fine.
double hashUnit(int64_t a, int64_t b, int64_t salt)
{
    uint64_t h = static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(b) * 0xC2B2AE3D27D4EB4Full ^
                 static_cast<uint64_t>(salt) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<double>(h & 0xFFFFFF) / static_cast<double>(0xFFFFFF);
}

// Value noise on a grid of cell degrees, smooth within a cell: extremes give the tracker corners.
double valueNoise(double lonDeg, double latDeg, double cell, int salt)
{
    const double x = lonDeg / cell, y = latDeg / cell;
    const double fx = std::floor(x), fy = std::floor(y);
    const double tx = x - fx, ty = y - fy;
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    // Cells around the full circle: 72 for a cell of 5 degrees, so columns -36 and 36 share their
    // values and the noise has no seam at +-180 degrees. This needs a cell that divides 360.
    const int64_t period = static_cast<int64_t>(std::lround(360 / cell));
    const auto at = [&](int64_t i, int64_t j) { return hashUnit(((i % period) + period) % period, j, salt); };
    const int64_t i = static_cast<int64_t>(fx), j = static_cast<int64_t>(fy);
    const double top = at(i, j) + (at(i + 1, j) - at(i, j)) * sx;
    const double bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * sx;
    return top + (bottom - top) * sy;
}

constexpr double kDeg = M_PI / 180;

// The subject: a disc of 25 degrees' radius with a checker of its own, sliding 2 degrees a frame
// along the horizon, well clear of the cameras as a far scene is not.
bool subjectAt(int t, const double world[3], double *y)
{
    const double centreLon = (60 + 2.0 * t) * kDeg, centreLat = 5 * kDeg;
    double c[3];
    directionOf(centreLon, centreLat, c);
    const double cosAngle = c[0] * world[0] + c[1] * world[1] + c[2] * world[2];
    if (cosAngle < std::cos(25 * kDeg))
        return false;
    double lon, lat;
    lonLatOf(world, &lon, &lat);
    // floor keeps the squares on both sides of the centre 4 degrees wide, where truncation would
    // merge them. If the longitude difference jumps by 360 degrees, u shifts by 90, an even
    // number, so the checker's colours stay as they are.
    const int u = static_cast<int>(std::floor((lon - centreLon) / (4 * kDeg)));
    const int v = static_cast<int>(std::floor((lat - centreLat) / (4 * kDeg)));
    *y = ((u + v) & 1) ? 215 : 40;
    return true;
}

}  // namespace

// Takes a direction in the rig's frame to the world, hence the transpose. Each angle shakes
// independently within +-shake degrees: with a pan of 1 and a shake of 2, frame 10 has a yaw
// between 8 and 12 degrees.
Rotation shakyAttitude(const ShakyRigOptions &o, int t)
{
    const double s = o.shake * kDeg;
    const double yaw = o.panPerFrame * t * kDeg + s * (2 * hashUnit(t, 1, 7) - 1);
    const double pitch = s * (2 * hashUnit(t, 2, 7) - 1);
    const double roll = s * (2 * hashUnit(t, 3, 7) - 1);
    return transposed(rotationFromAngles(yaw, pitch, roll));
}

// The same motion with the shake left out, equal to shakyAttitude at a shake of 0.
Rotation panAttitude(const ShakyRigOptions &o, int t)
{
    return transposed(rotationFromAngles(o.panPerFrame * t * kDeg, 0, 0));
}

// Views of 200 degrees every 90 degrees of yaw, so neighbouring cameras overlap by 110 degrees.
std::string shakyRigProject()
{
    std::string text = "p f2 w4096 h2048 v360\n";
    for (const char *angles : {"y0 p0 r0", "y90 p0 r0", "y180 p0 r0", "y270 p0 r0"})
        text += std::string("i w256 h256 f3 v200 ") + angles + " a0 b-0.02 c0 d0 e0 n\"cam.mp4\"\n";
    return text;
}

std::vector<RigFrame> shakyRigFrames(const ShakyRigOptions &o, int t)
{
    const Rotation attitude = shakyAttitude(o, t);
    const RigScene scene = [&](double lon, double lat, double *y, double *u, double *v) {
        double d[3], w[3];
        directionOf(lon, lat, d);
        // The scene is fixed in the world, so the rig's direction is turned before the lookup;
        // this is what makes the picture move between frames.
        rotate(attitude, d, w);
        *u = 128;
        *v = 128;
        if (o.movingSubject && subjectAt(t, w, y))
            return;
        double wl, wb;
        lonLatOf(w, &wl, &wb);
        *y = 30 + 120 * valueNoise(wl / kDeg, wb / kDeg, 5, 1) + 60 * valueNoise(wl / kDeg, wb / kDeg, 2, 2);
    };
    std::vector<RigFrame> frames;
    for (int i = 0; i < cameraCount; ++i)
        frames.push_back(paintFrame(cameras[i], 256, 256, scene));
    return frames;
}

// Sets the engine's output size as a side effect, and returns an NV12 picture, or an empty vector
// when the engine refuses. Width and height should be even: 8 x 4 takes 32 bytes of luma and 16 of
// chroma.
std::vector<uint8_t> stitchNorthUp(const std::vector<RigFrame> &frames, int width, int height)
{
    eng_setInOutput(width, height);
    std::vector<OrvalisFrame> views;
    for (const RigFrame &f : frames)
        views.push_back({f.luma.data(), f.chroma.data(), f.width, f.height, f.width, f.width / 2 * 2});
    std::vector<uint8_t> nv12(static_cast<size_t>(width) * height * 3 / 2);
    if (eng_renderCpu(views.data(), LAYOUT_MONO, -1.0f, nv12.data()) != 1)
        return {};
    return nv12;
}

}  // namespace orvalis::test
