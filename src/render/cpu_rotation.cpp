// The CPU pass of the output turn. An exact source position needs a direction turned and two
// arctangents; the sines and cosines of the grid come from a row and a column table, and the
// arctangent is a polynomial good to 1e-5 radians (a hundredth of a pixel on a 4K panorama).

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

// Where one sample of a view looks in the unturned picture, in the view's plane coordinates
// (sample centres at whole numbers); the sines and cosines of the grid are tabled per column.
class TurnGeometry {
public:
    TurnGeometry(const Rotation &turn, const Plane &plane, int H, const ViewRect &view, float verticalScale)
        : s_(plane.scale), H_(H), view_(view), verticalScale_(verticalScale)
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
        lonToX_ = static_cast<float>(view.width / (2 * pi) / s_);
        latToY_ = static_cast<float>(verticalScale * view.height / pi / s_);
        xBase_ = static_cast<float>(view.x + view.width / 2.0) / s_ - 0.5f - c0;
        yBase_ = static_cast<float>(H - view.y - view.height / 2.0) / s_ - 0.5f - r0;
    }
    // False for a row outside the latitudes the vertical scale shows.
    bool row(int r, float *cosLat, float *sinLat) const
    {
        const double wy = H_ - (r0 + r + 0.5) * s_;
        const double lat = -(2 * (wy - view_.y) / view_.height - 1) * pi / (2 * verticalScale_);
        if (!(std::fabs(lat) <= pi / 2))
            return false;
        *cosLat = static_cast<float>(std::cos(lat));
        *sinLat = static_cast<float>(std::sin(lat));
        return true;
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
    int c0 = 0, cols = 0, r0 = 0, rows = 0;

private:
    int s_, H_;
    ViewRect view_;
    float verticalScale_;
    float t_[9];
    std::vector<float> sinLon_, cosLon_;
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

// The source positions are exact on a grid of kBlock samples and interpolated in between: the
// turn is smooth there, off by far less than a hundredth of a sample. Where a block's corners
// straddle the panorama's seam they are unwrapped; where they spread wide (next to the unturned
// picture's poles, where longitude runs fast) or a corner shows nothing, every sample is exact.
constexpr int kBlock = 8;

struct Node {
    float x, y;
    bool valid;
};

template <int Channels>
void turnPlane(const Rotation &turn, const Plane &plane, const uint8_t *in, uint8_t *out, int H,
               const ViewRect &view, float verticalScale, WorkerPool &pool)
{
    const TurnGeometry g(turn, plane, H, view, verticalScale);
    constexpr int ch = Channels;
    const int stride = plane.width * ch;
    const int cols = g.cols, rows = g.rows;
    if (cols < 1 || rows < 1)
        return;
    // Grid nodes at columns 0, kBlock, ..., and the last column; rows likewise.
    const auto nodesOver = [](int count) {
        std::vector<int> at;
        for (int i = 0; i < count - 1; i += kBlock)
            at.push_back(i);
        at.push_back(count - 1);
        return at;
    };
    const std::vector<int> nodeCols = nodesOver(cols), nodeRows = nodesOver(rows);
    const size_t nc = nodeCols.size();
    std::vector<Node> nodes(nc * nodeRows.size());
    for (size_t j = 0; j < nodeRows.size(); ++j) {
        float cl = 0, sl = 0;
        const bool valid = g.row(nodeRows[j], &cl, &sl);
        for (size_t i = 0; i < nc; ++i) {
            Node &n = nodes[j * nc + i];
            n.valid = valid;
            n.x = n.y = 0;
            if (valid)
                g.source(nodeCols[i], cl, sl, &n.x, &n.y);
        }
    }
    const float period = static_cast<float>(cols);
    const auto unwrap = [period](float x, float near) {
        if (x - near > period / 2)
            return x - period;
        if (near - x > period / 2)
            return x + period;
        return x;
    };
    const uint8_t *base = in + static_cast<size_t>(g.r0) * stride + static_cast<size_t>(g.c0) * ch;
    const auto sampleAt = [base, stride, cols, rows](float x, float y, uint8_t *dst) {
        sampleBilinear<Channels>(base, stride, cols, rows, x, y, dst);
    };
    pool.run(rows, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r) {
            uint8_t *dst = out + static_cast<size_t>(g.r0 + r) * stride + static_cast<size_t>(g.c0) * ch;
            float cl = 0, sl = 0;
            if (!g.row(static_cast<int>(r), &cl, &sl)) {
                for (int c = 0; c < cols; ++c)
                    for (int k = 0; k < ch; ++k)
                        dst[c * ch + k] = plane.black[k];
                continue;
            }
            const size_t j = std::min(static_cast<size_t>(r / kBlock), nodeRows.size() - 2 + (nodeRows.size() < 2));
            const size_t j1 = std::min(j + 1, nodeRows.size() - 1);
            const float wy = j1 == j ? 0.0f
                                     : static_cast<float>(r - nodeRows[j]) / static_cast<float>(nodeRows[j1] - nodeRows[j]);
            for (size_t i = 0; i + 1 < nc || (nc == 1 && i == 0); ++i) {
                const int ca = nodeCols[i], cb = nc == 1 ? ca : nodeCols[i + 1];
                const int last = i + 2 == nc || nc == 1 ? cb : cb - 1;  // the last block takes its right node too
                const Node &n00 = nodes[j * nc + i], &n01 = nodes[j * nc + std::min(i + 1, nc - 1)];
                const Node &n10 = nodes[j1 * nc + i], &n11 = nodes[j1 * nc + std::min(i + 1, nc - 1)];
                bool exact = !(n00.valid && n01.valid && n10.valid && n11.valid);
                float x00 = n00.x, x01 = 0, x10 = 0, x11 = 0;
                if (!exact) {
                    x01 = unwrap(n01.x, x00);
                    x10 = unwrap(n10.x, x00);
                    x11 = unwrap(n11.x, x00);
                    const float lo = std::min({x00, x01, x10, x11}), hi = std::max({x00, x01, x10, x11});
                    exact = hi - lo > 2.0f * kBlock;
                }
                if (exact) {
                    for (int c = ca; c <= last; ++c) {
                        float x, y;
                        g.source(c, cl, sl, &x, &y);
                        sampleAt(x, y, dst + c * ch);
                    }
                    continue;
                }
                const float xl = x00 + (x10 - x00) * wy, xr = x01 + (x11 - x01) * wy;
                const float yl = n00.y + (n10.y - n00.y) * wy, yr = n01.y + (n11.y - n01.y) * wy;
                const float span = cb > ca ? static_cast<float>(cb - ca) : 1.0f;
                const float dx = (xr - xl) / span, dy = (yr - yl) / span;
                for (int c = ca; c <= last; ++c) {
                    const float k = static_cast<float>(c - ca);
                    sampleAt(xl + dx * k, yl + dy * k, dst + c * ch);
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
        turnPlane<1>(turn, luma, in, out, height, view, verticalScale, pool);
        turnPlane<2>(turn, chroma, in + lumaBytes, out + lumaBytes, height, view, verticalScale, pool);
    }
}

}  // namespace orvalis
