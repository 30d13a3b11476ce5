// The CPU pass of the output turn. Per sample it needs a direction turned and two arctangents;
// the sines and cosines of the grid come from a row and a column table, and the arctangent is a
// polynomial good to 1e-5 radians (a hundredth of a pixel on a 4K panorama).

#include "render/cpu_rotation.h"

#include "geometry/project_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvalis {
namespace {

inline float fastAtan2(float y, float x)
{
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float big = std::max(ax, ay);
    if (big == 0.0f)
        return 0.0f;
    const float a = std::min(ax, ay) / big;
    const float s = a * a;
    float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
    if (ay > ax)
        r = 1.57079637f - r;
    if (x < 0)
        r = 3.14159274f - r;
    return y < 0 ? -r : r;
}

struct Plane {
    int scale;     // window pixels per plane sample: 1 luma, 2 chroma
    int channels;  // 1 luma, 2 interleaved chroma
    int width, height;  // samples
    uint8_t black[2];
};

void turnPlane(const Rotation &turn, const Plane &plane, const uint8_t *in, uint8_t *out, int H,
               const ViewRect &view, float verticalScale, WorkerPool &pool)
{
    const int s = plane.scale, ch = plane.channels;
    const int stride = plane.width * ch;
    // The view's samples in the plane: columns c0..c0+cols-1, rows r0..r0+rows-1 (the plane's
    // rows run from the window's last row).
    const int c0 = view.x / s, cols = view.width / s;
    const int r0 = (H - view.y - view.height) / s, rows = view.height / s;
    if (cols < 1 || rows < 1)
        return;
    float t[9];
    for (int i = 0; i < 9; ++i)
        t[i] = static_cast<float>(turn.m[i / 3][i % 3]);
    std::vector<float> sinLon(static_cast<size_t>(cols)), cosLon(static_cast<size_t>(cols));
    for (int c = 0; c < cols; ++c) {
        const double wx = (c0 + c + 0.5) * s;
        const double lon = (2 * (wx - view.x) / view.width - 1) * pi;
        sinLon[c] = static_cast<float>(std::sin(lon));
        cosLon[c] = static_cast<float>(std::cos(lon));
    }
    const float lonToX = static_cast<float>(view.width / (2 * pi) / s);
    const float latToY = static_cast<float>(verticalScale * view.height / pi / s);
    const float xBase = static_cast<float>(view.x + view.width / 2.0) / s - 0.5f - c0;
    const float yBase = static_cast<float>(H - view.y - view.height / 2.0) / s - 0.5f - r0;
    pool.run(rows, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r) {
            uint8_t *dst = out + static_cast<size_t>(r0 + r) * stride + static_cast<size_t>(c0) * ch;
            const double wy = H - (r0 + r + 0.5) * s;
            const double lat = -(2 * (wy - view.y) / view.height - 1) * pi / (2 * verticalScale);
            if (!(std::fabs(lat) <= pi / 2)) {
                for (int c = 0; c < cols; ++c)
                    for (int k = 0; k < ch; ++k)
                        dst[c * ch + k] = plane.black[k];
                continue;
            }
            const float cl = static_cast<float>(std::cos(lat)), sl = static_cast<float>(std::sin(lat));
            for (int c = 0; c < cols; ++c) {
                const float d0 = cl * sinLon[c], d1 = sl, d2 = cl * cosLon[c];
                const float v0 = t[0] * d0 + t[1] * d1 + t[2] * d2;
                const float v1 = t[3] * d0 + t[4] * d1 + t[5] * d2;
                const float v2 = t[6] * d0 + t[7] * d1 + t[8] * d2;
                const float sLon = fastAtan2(v0, v2);
                const float sLat = fastAtan2(v1, std::sqrt(v0 * v0 + v2 * v2));
                // Plane coordinates within the view, sample centres at whole numbers.
                const float x = xBase + sLon * lonToX;
                const float y = yBase + sLat * latToY;
                const float fx0 = std::floor(x), fy0 = std::floor(y);
                const float fx = x - fx0, fy = y - fy0;
                int xa = static_cast<int>(fx0) % cols;
                if (xa < 0)
                    xa += cols;
                const int xb = xa + 1 == cols ? 0 : xa + 1;
                const int ya = std::clamp(static_cast<int>(fy0), 0, rows - 1);
                const int yb = std::clamp(static_cast<int>(fy0) + 1, 0, rows - 1);
                const uint8_t *rowA = in + static_cast<size_t>(r0 + ya) * stride + static_cast<size_t>(c0) * ch;
                const uint8_t *rowB = in + static_cast<size_t>(r0 + yb) * stride + static_cast<size_t>(c0) * ch;
                for (int k = 0; k < ch; ++k) {
                    const float top = rowA[xa * ch + k] + (rowA[xb * ch + k] - rowA[xa * ch + k]) * fx;
                    const float bottom = rowB[xa * ch + k] + (rowB[xb * ch + k] - rowB[xa * ch + k]) * fx;
                    dst[c * ch + k] = static_cast<uint8_t>(top + (bottom - top) * fy + 0.5f);
                }
            }
        }
    });
}

}  // namespace

void turnNv12(const Rotation &turn, const uint8_t *in, uint8_t *out, int width, int height, int32_t layout,
              float verticalScale, WorkerPool &pool)
{
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    std::memcpy(out, in, lumaBytes * 3 / 2);
    const Plane luma{1, 1, width, height, {16, 0}};
    const Plane chroma{2, 2, width / 2, height / 2, {128, 128}};
    for (const ViewRect &view : viewRectsOf(layout, width, height)) {
        turnPlane(turn, luma, in, out, height, view, verticalScale, pool);
        turnPlane(turn, chroma, in + lumaBytes, out + lumaBytes, height, view, verticalScale, pool);
    }
}

}  // namespace orvalis
