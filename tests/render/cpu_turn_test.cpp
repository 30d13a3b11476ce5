// The CPU output turn (turnNv12) against an exact turn worked out here in double precision for
// every sample: turnedSource's position, then bilinear taps wrapping around the view's columns
// and stopping at its rows. The fast pass interpolates positions between exact grid nodes and
// takes most taps eight at a time; across the seam, near the poles, mirrored and in a stereo
// layout it must give the same picture within a level or two.
#include "OrvalisEngine.h"
#include "geometry/rotation.h"
#include "render/cpu_rotation.h"
#include "render/output_rotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace orvalis {
namespace {

std::vector<uint8_t> patterned(int width, int height)
{
    std::vector<uint8_t> nv12(static_cast<size_t>(width) * height * 3 / 2);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            nv12[static_cast<size_t>(r) * width + c] =
                static_cast<uint8_t>(std::lround(128 + 70 * std::sin(c * 0.37) * std::cos(r * 0.23) + 20 * std::sin(r * 0.05)));
    uint8_t *chroma = nv12.data() + static_cast<size_t>(width) * height;
    for (int r = 0; r < height / 2; ++r)
        for (int c = 0; c < width / 2; ++c) {
            chroma[(static_cast<size_t>(r) * (width / 2) + c) * 2] = static_cast<uint8_t>(std::lround(128 + 60 * std::sin(c * 0.21 + r * 0.11)));
            chroma[(static_cast<size_t>(r) * (width / 2) + c) * 2 + 1] = static_cast<uint8_t>(std::lround(128 + 50 * std::cos(r * 0.31)));
        }
    return nv12;
}

// The exact turn of one plane (scale 1 luma, 2 chroma) of in into out.
void exactTurn(const Rotation &turn, const uint8_t *in, uint8_t *out, int W, int H, int scale, int channels,
               int32_t layout, float verticalScale, const uint8_t *black)
{
    const int stride = W / scale * channels;
    for (const ViewRect &view : viewRectsOf(layout, W, H)) {
        const int c0 = view.x / scale, cols = view.width / scale;
        const int r0 = (H - view.y - view.height) / scale, rows = view.height / scale;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                double sx, sy;
                uint8_t *dst = out + static_cast<size_t>(r0 + r) * stride + static_cast<size_t>(c0 + c) * channels;
                if (!turnedSource(turn, view, verticalScale, (c0 + c + 0.5) * scale, H - (r0 + r + 0.5) * scale, &sx,
                                  &sy)) {
                    for (int k = 0; k < channels; ++k)
                        dst[k] = black[k];
                    continue;
                }
                const double x = sx / scale - 0.5 - c0, y = (H - sy) / scale - 0.5 - r0;
                const double xf = std::floor(x), yf = std::floor(y);
                const double fx = x - xf, fy = y - yf;
                const int xa = ((static_cast<int>(xf) % cols) + cols) % cols, xb = (xa + 1) % cols;
                const int ya = std::clamp(static_cast<int>(yf), 0, rows - 1), yb = std::clamp(static_cast<int>(yf) + 1, 0, rows - 1);
                for (int k = 0; k < channels; ++k) {
                    const auto at = [&](int row, int col) {
                        return static_cast<double>(in[static_cast<size_t>(r0 + row) * stride + static_cast<size_t>(c0 + col) * channels + k]);
                    };
                    const double top = at(ya, xa) + (at(ya, xb) - at(ya, xa)) * fx;
                    const double bottom = at(yb, xa) + (at(yb, xb) - at(yb, xa)) * fx;
                    dst[k] = static_cast<uint8_t>(std::lround(top + (bottom - top) * fy));
                }
            }
    }
}

struct Difference {
    int worst = 0;
    double psnr = 0;
};

Difference differenceOf(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    Difference d;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
        d.worst = std::max(d.worst, e);
        sum += static_cast<double>(e) * e;
    }
    const double mse = sum / static_cast<double>(a.size());
    d.psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
    return d;
}

struct TurnCase {
    const char *name;
    double yaw, pitch, roll;  // degrees
    int32_t layout;
    float verticalScale;
    int width = 768, height = 384;
};

class CpuTurn : public ::testing::TestWithParam<TurnCase> {};

TEST_P(CpuTurn, MatchesTheExactTurn)
{
    const TurnCase &t = GetParam();
    const int W = t.width, H = t.height;
    const Rotation turn = rotationFromAngles(t.yaw * M_PI / 180, t.pitch * M_PI / 180, t.roll * M_PI / 180);
    const std::vector<uint8_t> in = patterned(W, H);
    std::vector<uint8_t> fast(in.size()), exact(in);
    WorkerPool pool;
    pool.setThreads(3);
    turnNv12(turn, in.data(), fast.data(), W, H, t.layout, t.verticalScale, pool);
    const uint8_t lumaBlack[2] = {16, 0}, chromaBlack[2] = {128, 128};
    exactTurn(turn, in.data(), exact.data(), W, H, 1, 1, t.layout, t.verticalScale, lumaBlack);
    exactTurn(turn, in.data() + W * H, exact.data() + W * H, W, H, 2, 2, t.layout, t.verticalScale, chromaBlack);
    const Difference d = differenceOf(fast, exact);
    std::printf("%s: worst %d levels, %.1f dB against the exact turn\n", t.name, d.worst, d.psnr);
    EXPECT_LE(d.worst, 2);
    EXPECT_GE(d.psnr, 60.0);
}

INSTANTIATE_TEST_SUITE_P(Turns, CpuTurn,
                         ::testing::Values(TurnCase{"shake", 2.5, -1.5, 1.0, LAYOUT_MONO, 1.0f},
                                           TurnCase{"mirrored", 2.5, -1.5, 1.0, LAYOUT_MONO, -1.0f},
                                           TurnCase{"across_the_seam", 175, 20, -10, LAYOUT_MONO, -1.0f},
                                           TurnCase{"towards_a_pole", 30, 80, 15, LAYOUT_MONO, 1.0f},
                                           TurnCase{"partial_latitudes", 10, 5, 3, LAYOUT_MONO, 1.3f},
                                           TurnCase{"side_by_side", -40, 10, 5, LAYOUT_SIDE_BY_SIDE, -1.0f},
                                           TurnCase{"top_bottom", 90, -30, 0, LAYOUT_TOP_BOTTOM, 1.0f},
                                           // Views of an odd width: a chroma column of no view stays as stitched.
                                           TurnCase{"odd_views", 20, 10, 5, LAYOUT_SIDE_BY_SIDE, 1.0f, 770, 384}),
                         [](const ::testing::TestParamInfo<TurnCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvalis
