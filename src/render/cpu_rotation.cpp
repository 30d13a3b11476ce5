// The CPU pass of the output turn. An exact source position needs a direction turned and two
// arctangents; the sines and cosines of the grid come from a row and a column table, and the
// arctangent is a polynomial of degree 17 good to 2e-8 radians (float's own precision; a
// shorter one good to 2e-4 radians put positions 0.12 pixels off on a 4K panorama).

#include "render/cpu_rotation.h"

#include "render/cpu_rotation_simd.h"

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
    float r = 0.0028662257f;
    for (const float k : {-0.0161657367f, 0.0429096138f, -0.0752896400f, 0.1065626393f, -0.1420889944f,
                          0.1999355085f, -0.3333314528f, 1.0f})
        r = r * s + k;
    r *= a;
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

// Where one sample of a view looks in the unturned picture, in the view's plane coordinates
// (sample centres at whole numbers); the sines and cosines of the grid are tabled per column and row.
class TurnGeometry {
public:
    TurnGeometry(const Rotation &turn, const Plane &plane, int H, const ViewRect &view, float verticalScale)
        : s_(plane.scale)
    {
        for (int i = 0; i < 9; ++i)
            t_[i] = static_cast<float>(turn.m[i / 3][i % 3]);
        c0 = view.x / s_;
        cols = view.width / s_;
        r0 = (H - view.y - view.height) / s_;
        rows = view.height / s_;
        sinLon_.resize(static_cast<size_t>(std::max(cols, 0)));
        cosLon_.resize(sinLon_.size());
        for (int c = 0; c < cols; ++c) {
            const double wx = (c0 + c + 0.5) * s_;
            const double lon = (2 * (wx - view.x) / view.width - 1) * pi;
            sinLon_[c] = static_cast<float>(std::sin(lon));
            cosLon_[c] = static_cast<float>(std::cos(lon));
        }
        rows_.resize(static_cast<size_t>(std::max(rows, 0)));
        for (int r = 0; r < rows; ++r) {
            const double wy = H - (r0 + r + 0.5) * s_;
            const double lat = -(2 * (wy - view.y) / view.height - 1) * pi / (2 * verticalScale);
            RowAngles &a = rows_[static_cast<size_t>(r)];
            a.shown = std::fabs(lat) <= pi / 2;
            a.cosLat = a.shown ? static_cast<float>(std::cos(lat)) : 0.0f;
            a.sinLat = a.shown ? static_cast<float>(std::sin(lat)) : 0.0f;
        }
        lonToX_ = static_cast<float>(view.width / (2 * pi) / s_);
        latToY_ = static_cast<float>(verticalScale * view.height / pi / s_);
        xBase_ = static_cast<float>(view.x + view.width / 2.0) / s_ - 0.5f - c0;
        yBase_ = static_cast<float>(H - view.y - view.height / 2.0) / s_ - 0.5f - r0;
    }
    // False for a row outside the latitudes the vertical scale shows.
    bool row(int r, float *cosLat, float *sinLat) const
    {
        const RowAngles &a = rows_[static_cast<size_t>(r)];
        *cosLat = a.cosLat;
        *sinLat = a.sinLat;
        return a.shown;
    }
    void source(int c, float cosLat, float sinLat, float *x, float *y) const
    {
        const float d0 = cosLat * sinLon_[c], d1 = sinLat, d2 = cosLat * cosLon_[c];
        const float v0 = t_[0] * d0 + t_[1] * d1 + t_[2] * d2;
        const float v1 = t_[3] * d0 + t_[4] * d1 + t_[5] * d2;
        const float v2 = t_[6] * d0 + t_[7] * d1 + t_[8] * d2;
        *x = xBase_ + fastAtan2(v0, v2) * lonToX_;
        *y = yBase_ + fastAtan2(v1, std::sqrt(v0 * v0 + v2 * v2)) * latToY_;
    }
    TurnRowGeometry rowGeometry(float cosLat, float sinLat) const
    {
        return {t_, sinLon_.data(), cosLon_.data(), cosLat, sinLat, xBase_, yBase_, lonToX_, latToY_};
    }
    int c0 = 0, cols = 0, r0 = 0, rows = 0;

private:
    int s_;
    float t_[9];
    std::vector<float> sinLon_, cosLon_;
    struct RowAngles {
        bool shown;
        float cosLat, sinLat;
    };
    std::vector<RowAngles> rows_;
    float lonToX_, latToY_, xBase_, yBase_;
};

// One bilinear sample of a view's plane at (x, y), sample centres at whole numbers: columns wrap
// around the view, rows stop at its edges.
template <int Channels>
inline __attribute__((always_inline)) void sampleBilinear(const uint8_t *base, int stride, int cols, int rows,
                                                          float x, float y, uint8_t *dst)
{
    // The floor by truncation, without a libm call; weights in 1/256 steps as the GL texture unit
    // keeps them.
    const int xt = static_cast<int>(x), yt = static_cast<int>(y);
    const int xa0 = xt - (x < static_cast<float>(xt)), ya0 = yt - (y < static_cast<float>(yt));
    const int fx = static_cast<int>((x - static_cast<float>(xa0)) * 256.0f);
    const int fy = static_cast<int>((y - static_cast<float>(ya0)) * 256.0f);
    int xa = xa0;
    if (xa < 0 || xa >= cols) {
        xa %= cols;
        if (xa < 0)
            xa += cols;
    }
    const int xb = xa + 1 == cols ? 0 : xa + 1;
    int ya = ya0, yb = ya + 1;
    ya = ya < 0 ? 0 : (ya > rows - 1 ? rows - 1 : ya);
    yb = yb < 0 ? 0 : (yb > rows - 1 ? rows - 1 : yb);
    const uint8_t *rowA = base + static_cast<size_t>(ya) * stride;
    const uint8_t *rowB = base + static_cast<size_t>(yb) * stride;
    for (int k = 0; k < Channels; ++k) {
        const int a = rowA[xa * Channels + k], b = rowA[xb * Channels + k];
        const int c = rowB[xa * Channels + k], d = rowB[xb * Channels + k];
        const int top = a * 256 + (b - a) * fx, bottom = c * 256 + (d - c) * fx;
        dst[k] = static_cast<uint8_t>((top * 256 + (bottom - top) * fy + 32768) >> 16);
    }
}

// The source positions are exact on a grid of kBlock samples and interpolated in between, where
// that is as good: a block is interpolated only when its centre and the middles of its edges,
// worked out exactly, lie within kTolerance samples of the interpolated positions. Next to the
// unturned picture's poles (where longitude runs fast) and where a corner shows nothing, every
// sample is exact. Corners that straddle the panorama's seam are unwrapped.
constexpr int kBlock = 8;
constexpr float kTolerance = 0.025f;

// Grid nodes at 0, kBlock, ... and the last index.
std::vector<int> nodesOver(int count)
{
    std::vector<int> at;
    for (int i = 0; i < count - 1; i += kBlock)
        at.push_back(i);
    at.push_back(count - 1);
    return at;
}

struct Corners {
    float x[4], y[4];  // top left, top right, bottom left, bottom right; x unwrapped to the first
};

template <int Channels>
void turnPlane(const Rotation &turn, const Plane &plane, const uint8_t *in, uint8_t *out, int H,
               const ViewRect &view, float verticalScale, const TurnRunner &run)
{
    const TurnGeometry g(turn, plane, H, view, verticalScale);
    constexpr int ch = Channels;
    const int stride = plane.width * ch;
    const int cols = g.cols, rows = g.rows;
    if (cols < 1 || rows < 1)
        return;
    const std::vector<int> nodeCols = nodesOver(cols), nodeRows = nodesOver(rows);
    const size_t nc = nodeCols.size(), nr = nodeRows.size();
    const bool simd = haveTurnAvx2();
    const float period = static_cast<float>(cols);
    const auto unwrap = [period](float x, float near) {
        if (x - near > period / 2)
            return x - period;
        if (near - x > period / 2)
            return x + period;
        return x;
    };
    // Block (i, j) spans node columns i, i + 1 and node rows j, j + 1 (a single node where the
    // plane is one sample wide or high). Its corners and probes are read from three rows of exact
    // positions (its node rows and its middle row), worked out eight at a time.
    const size_t bc = std::max<size_t>(nc - 1, 1), br = std::max<size_t>(nr - 1, 1);
    std::vector<uint8_t> interpolated(bc * br, 0);
    std::vector<Corners> corners(bc * br);
    run(static_cast<int64_t>(br), [&](int64_t begin, int64_t end) {
        std::vector<float> top(2 * static_cast<size_t>(cols)), bottom(top.size()), middle(top.size());
        // Row r's exact positions, x then y, into at; false for a row the vertical scale hides.
        const auto exactRow = [&](int r, std::vector<float> &at) {
            float cl = 0, sl = 0;
            if (!g.row(r, &cl, &sl))
                return false;
            float *xs = at.data(), *ys = at.data() + cols;
            if (simd) {
                turnPositionsAvx2(g.rowGeometry(cl, sl), 0, cols, xs, ys);
                return true;
            }
            for (int c = 0; c < cols; ++c)
                g.source(c, cl, sl, xs + c, ys + c);
            return true;
        };
        int bottomRow = -1;  // the row bottom holds, which the next block row starts from
        for (int64_t jj = begin; jj < end; ++jj) {
            const size_t j = static_cast<size_t>(jj), j1 = std::min(j + 1, nr - 1);
            const int ra = nodeRows[j], rb = nodeRows[j1], rm = (ra + rb) / 2;
            const bool topShown = bottomRow == ra ? (std::swap(top, bottom), true) : exactRow(ra, top);
            bottomRow = -1;
            if (!topShown || !exactRow(rb, bottom))
                continue;  // a corner shows nothing: every sample exact
            bottomRow = rb;
            const bool probed = rb - ra >= 2 && exactRow(rm, middle);
            for (size_t i = 0; i < bc; ++i) {
                const size_t i1 = std::min(i + 1, nc - 1);
                const int ca = nodeCols[i], cb = nodeCols[i1];
                Corners &k = corners[j * bc + i];
                const float xs[4] = {top[ca], top[cb], bottom[ca], bottom[cb]};
                const float ys[4] = {top[cols + ca], top[cols + cb], bottom[cols + ca], bottom[cols + cb]};
                for (int q = 0; q < 4; ++q) {
                    k.x[q] = q == 0 ? xs[0] : unwrap(xs[q], xs[0]);
                    k.y[q] = ys[q];
                }
                if (cb - ca < 2 || rb - ra < 2) {
                    interpolated[j * bc + i] = 1;  // nothing lies between the nodes
                    continue;
                }
                if (!probed)
                    continue;
                const int cm = (ca + cb) / 2;
                const struct {
                    int c, r;
                    const std::vector<float> &row;
                } probes[5] = {{cm, rm, middle}, {cm, ra, top}, {cm, rb, bottom}, {ca, rm, middle}, {cb, rm, middle}};
                bool good = true;
                for (const auto &probe : probes) {
                    const float x = unwrap(probe.row[probe.c], k.x[0]), y = probe.row[cols + probe.c];
                    const float u = static_cast<float>(probe.c - ca) / static_cast<float>(cb - ca);
                    const float v = static_cast<float>(probe.r - ra) / static_cast<float>(rb - ra);
                    const float ix = (k.x[0] + (k.x[1] - k.x[0]) * u) * (1 - v) + (k.x[2] + (k.x[3] - k.x[2]) * u) * v;
                    const float iy = (k.y[0] + (k.y[1] - k.y[0]) * u) * (1 - v) + (k.y[2] + (k.y[3] - k.y[2]) * u) * v;
                    if (!(std::fabs(ix - x) <= kTolerance && std::fabs(iy - y) <= kTolerance)) {
                        good = false;
                        break;
                    }
                }
                interpolated[j * bc + i] = good;
            }
        }
    });
    const uint8_t *base = in + static_cast<size_t>(g.r0) * stride + static_cast<size_t>(g.c0) * ch;
    const auto sampleAt = [base, stride, cols, rows](float x, float y, uint8_t *dst) {
        sampleBilinear<Channels>(base, stride, cols, rows, x, y, dst);
    };
    run(rows, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r) {
            uint8_t *dst = out + static_cast<size_t>(g.r0 + r) * stride + static_cast<size_t>(g.c0) * ch;
            float cl = 0, sl = 0;
            if (!g.row(static_cast<int>(r), &cl, &sl)) {
                for (int c = 0; c < cols; ++c)
                    for (int k = 0; k < ch; ++k)
                        dst[c * ch + k] = plane.black[k];
                continue;
            }
            const size_t j = std::min(static_cast<size_t>(r / kBlock), br - 1);
            const size_t j1 = std::min(j + 1, nr - 1);
            const float wy = j1 == j ? 0.0f
                                     : static_cast<float>(r - nodeRows[j]) / static_cast<float>(nodeRows[j1] - nodeRows[j]);
            for (size_t i = 0; i < bc; ++i) {
                const int ca = nodeCols[i], cb = nodeCols[std::min(i + 1, nc - 1)];
                const int last = i + 1 == bc ? cb : cb - 1;  // the last block takes its right node too
                if (!interpolated[j * bc + i] && simd) {
                    float xs[kBlock + 1], ys[kBlock + 1];
                    const int count = last - ca + 1;
                    turnPositionsAvx2(g.rowGeometry(cl, sl), ca, count, xs, ys);
                    bool inside = true;
                    for (int k = 0; k < count; ++k)
                        inside = inside && xs[k] >= 0 && xs[k] < static_cast<float>(cols - 1) && ys[k] >= 0 &&
                                 ys[k] < static_cast<float>(rows - 1);
                    if (inside && Channels == 1)
                        turnTapsLumaAvx2(base, stride, xs, ys, count, dst + ca);
                    else if (inside)
                        turnTapsChromaAvx2(base, stride, xs, ys, count, dst + ca * ch);
                    else
                        for (int k = 0; k < count; ++k)
                            sampleAt(xs[k], ys[k], dst + (ca + k) * ch);
                    continue;
                }
                if (!interpolated[j * bc + i]) {
                    for (int c = ca; c <= last; ++c) {
                        float x, y;
                        g.source(c, cl, sl, &x, &y);
                        sampleAt(x, y, dst + c * ch);
                    }
                    continue;
                }
                const Corners &k = corners[j * bc + i];
                const float xl = k.x[0] + (k.x[2] - k.x[0]) * wy, xr = k.x[1] + (k.x[3] - k.x[1]) * wy;
                const float yl = k.y[0] + (k.y[2] - k.y[0]) * wy, yr = k.y[1] + (k.y[3] - k.y[1]) * wy;
                const float span = cb > ca ? static_cast<float>(cb - ca) : 1.0f;
                const float dx = (xr - xl) / span, dy = (yr - yl) / span;
                const int count = last - ca + 1;
                const float xEnd = xl + dx * static_cast<float>(count - 1), yEnd = yl + dy * static_cast<float>(count - 1);
                // Away from the seam and the plane's edges no tap wraps or clamps: eight at a time
                // (a luma gather may read two bytes past the plane, into the chroma that follows).
                if (simd && std::min(xl, xEnd) >= 0 && std::max(xl, xEnd) < static_cast<float>(cols - 1) &&
                    std::min(yl, yEnd) >= 0 && std::max(yl, yEnd) < static_cast<float>(rows - 1)) {
                    if (Channels == 1)
                        turnRunLumaAvx2(base, stride, xl, yl, dx, dy, count, dst + ca);
                    else
                        turnRunChromaAvx2(base, stride, xl, yl, dx, dy, count, dst + ca * ch);
                    continue;
                }
                for (int c = ca; c <= last; ++c) {
                    const float t = static_cast<float>(c - ca);
                    sampleAt(xl + dx * t, yl + dy * t, dst + c * ch);
                }
            }
        }
    });
}

}  // namespace

void turnNv12(const Rotation &turn, const uint8_t *in, uint8_t *out, int width, int height, int32_t layout,
              float verticalScale, const TurnRunner &run)
{
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    const std::vector<ViewRect> views = viewRectsOf(layout, width, height);
    size_t covered = 0;
    bool even = true;
    for (const ViewRect &view : views) {
        covered += static_cast<size_t>(view.width) * view.height;
        even = even && view.x % 2 == 0 && view.y % 2 == 0 && view.width % 2 == 0 && view.height % 2 == 0;
    }
    // Pixels of no view (an odd size's last row or column, in luma or in chroma) keep the stitch's.
    if (covered != lumaBytes || !even)
        std::memcpy(out, in, lumaBytes * 3 / 2);
    const Plane luma{1, 1, width, height, {16, 0}};
    const Plane chroma{2, 2, width / 2, height / 2, {128, 128}};
    for (const ViewRect &view : views) {
        turnPlane<1>(turn, luma, in, out, height, view, verticalScale, run);
        turnPlane<2>(turn, chroma, in + lumaBytes, out + lumaBytes, height, view, verticalScale, run);
    }
}

void turnNv12(const Rotation &turn, const uint8_t *in, uint8_t *out, int width, int height, int32_t layout,
              float verticalScale, WorkerPool &pool)
{
    turnNv12(turn, in, out, width, height, layout, verticalScale,
             [&pool](int64_t items, const std::function<void(int64_t, int64_t)> &work) { pool.run(items, work); });
}

}  // namespace orvalis
