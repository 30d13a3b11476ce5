// The CPU stitch's vector taps through the wider kernels give the numbers of the one-at-a-time
// taps exactly: the eight-lane taps and the widest the processor has (sixteen lanes with AVX-512),
// in every mode, for luma and interleaved chroma, across cameras, for tap counts that leave a group
// of eight after the groups of sixteen, with taps of neighbouring pixels as a map makes them and
// taps anywhere; taps at a plane's edge and taps of no weight are left as taps of no weight.
#include "render/cpu_kernel_avx512.h"
#include "render/cpu_kernel_sample.h"
#include "render/cpu_kernel_simd.h"
#include "render/cpu_stitch_simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orvalis::test {
namespace {

struct TapsCase {
    bool widest;  // the widest vectors the processor has, else the eight-lane taps
    Interpolation kernel;
    int sampleBytes;
    TapMode mode;
    int taps;        // 256: groups of sixteen only; 264: one group of eight after them
    bool scattered;  // taps anywhere, else along a row of neighbouring pixels
};

std::string nameOf(const TapsCase &c)
{
    const char *kernels[] = {"bilinear", "bicubic", "lanczos3"};
    const char *modes[] = {"bytes", "store", "add"};
    return std::string(c.widest ? "widest_" : "eight_") + kernels[static_cast<int>(c.kernel)] +
           (c.sampleBytes == 1 ? "_luma_" : "_chroma_") + modes[static_cast<int>(c.mode)] + "_" +
           std::to_string(c.taps) + (c.scattered ? "_scattered" : "_row");
}

class KernelTaps : public ::testing::TestWithParam<TapsCase> {};

TEST_P(KernelTaps, VectorTapsGiveTheNumbersOfTheScalarTaps)
{
    const TapsCase &c = GetParam();
    if (!haveAvx2())
        GTEST_SKIP() << "no AVX2";
    const KernelTable &table = kernelTable(c.kernel);
    const int B = c.sampleBytes;
    // Two cameras' planes of different sizes in one block, each followed by padding as the stitch
    // keeps it; pixels noisy, with full black and white, so that the kernel rings past the range.
    const int widths[2] = {300, 41}, heights[2] = {40, 29};
    const int strides[2] = {300 * B + 12, 41 * B + 5};
    std::vector<uint8_t> block(static_cast<size_t>(strides[0]) * heights[0] + strides[1] * heights[1] + 128);
    std::mt19937 random(11);
    for (uint8_t &v : block) {
        const unsigned r = random() % 10;
        v = r == 0 ? 0 : (r == 1 ? 255 : static_cast<uint8_t>(random()));
    }
    const uint8_t *planes[2] = {block.data(), block.data() + static_cast<size_t>(strides[0]) * heights[0] + 64};
    SimdPlanes simd{planes[0], {0, static_cast<int32_t>(planes[1] - planes[0])}, {strides[0], strides[1]}};
    const CpuPlanes scalar{planes, strides, widths, heights};

    const int n = c.taps;
    std::vector<CpuTap> taps(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        CpuTap &t = taps[static_cast<size_t>(k)];
        int camera = 0, ix = 0, iy = 0;
        if (c.scattered) {
            // Positions anywhere, so that a share of them lies at the edges.
            camera = static_cast<int>(random() % 2);
            ix = static_cast<int>(random() % (widths[camera] - 1));
            iy = static_cast<int>(random() % (heights[camera] - 1));
        } else {
            // A gently sloping row of camera 0, a pixel a tap, as a remap near a scale makes it;
            // its ends pass the plane's edges.
            ix = std::min(k * (widths[0] - 2) / n, widths[0] - 2);
            iy = std::clamp(static_cast<int>(2 + k * 0.13 + (random() % 3)) % (heights[0] - 1), 0, heights[0] - 2);
        }
        const bool inside = ix - 2 >= 0 && ix + 6 <= widths[camera] && iy - 2 >= 0 && iy + 4 <= heights[camera];
        const unsigned weight = random() % 8 == 0 ? 0 : random() % 513;
        t.source = static_cast<uint32_t>(camera) << kCpuCameraShift |
                   static_cast<uint32_t>(iy * strides[camera] + ix * B);
        t.fx = static_cast<uint8_t>(random() % 129);
        t.fy = static_cast<uint8_t>(random() % 129);
        t.weight = static_cast<uint16_t>(weight | (inside ? 0 : kCpuTapEdge));
    }
    std::vector<int32_t> acc(static_cast<size_t>(n) * B), expectedAcc(acc.size());
    for (size_t i = 0; i < acc.size(); ++i)
        acc[i] = expectedAcc[i] = static_cast<int32_t>(random() % (1 << 24)) - (1 << 23);
    std::vector<uint8_t> out(static_cast<size_t>(n) * B, 77), expectedOut(out.size(), 77);
    const int bias = B == 1 ? 16 : 128;
    if (c.widest)
        applyKernelTapsVector(taps.data(), n, B, simd, table, bias, c.mode, acc.data(), out.data());
    else
        applyKernelTapsAvx2(taps.data(), n, B, simd, table, bias, c.mode, acc.data(), out.data());

    int edges = 0;
    for (int x = 0; x < n; ++x) {
        const CpuTap &t = taps[static_cast<size_t>(x)];
        const bool edge = t.weight & kCpuTapEdge;
        edges += edge && (t.weight & kCpuWeightMask);
        int32_t values[2] = {};
        if (B == 1)
            kernelSamples<1>(t, scalar, table, values);
        else
            kernelSamples<2>(t, scalar, table, values);
        for (int ch = 0; ch < B; ++ch) {
            // Taps at an edge are left as taps of no weight, for the caller.
            const int32_t weight = edge ? 0 : t.weight & kCpuWeightMask;
            const int32_t sum = (values[ch] - (bias << 14)) * weight;
            const size_t at = static_cast<size_t>(x) * B + ch;
            if (c.mode == TapMode::Bytes)
                expectedOut[at] = static_cast<uint8_t>(std::clamp(bias + ((sum + (1 << 21)) >> 22), 0, 255));
            else if (c.mode == TapMode::Store)
                expectedAcc[at] = sum;
            else
                expectedAcc[at] += sum;
        }
    }
    ASSERT_GT(edges, c.scattered ? 10 : 0);  // the edge lanes are in the test
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], expectedOut[i]) << "at " << i;
    for (size_t i = 0; i < acc.size(); ++i)
        ASSERT_EQ(acc[i], expectedAcc[i]) << "at " << i;
}

std::vector<TapsCase> allCases()
{
    std::vector<TapsCase> cases;
    for (bool widest : {false, true})
        for (Interpolation k : {Interpolation::Bicubic, Interpolation::Lanczos3})
            for (int bytes : {1, 2})
                for (TapMode mode : {TapMode::Bytes, TapMode::Store, TapMode::Add})
                    for (int taps : {256, 264})
                        for (bool scattered : {false, true})
                            cases.push_back({widest, k, bytes, mode, taps, scattered});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(All, KernelTaps, ::testing::ValuesIn(allCases()),
                         [](const auto &info) { return nameOf(info.param); });

// A flat picture stays flat through the kernel's fixed-point weights, at every fraction.
TEST(KernelTaps, FlatPictureStaysFlat)
{
    for (Interpolation k : {Interpolation::Bicubic, Interpolation::Lanczos3}) {
        const KernelTable &table = kernelTable(k);
        for (int f = 0; f < KernelTable::kFractions; ++f) {
            int sum = 0;
            for (int i = 0; i < table.taps; ++i)
                sum += table.fixed[f][i];
            ASSERT_EQ(sum, 16384) << f;
        }
        const std::vector<uint8_t> plane(20 * 20, 200);
        const uint8_t *planes[1] = {plane.data()};
        const int stride = 20, size = 20;
        const CpuPlanes scalar{planes, &stride, &size, &size};
        for (int f = 0; f < KernelTable::kFractions; f += 7) {
            const CpuTap t{static_cast<uint32_t>(8 * 20 + 8), static_cast<uint8_t>(f), static_cast<uint8_t>(128 - f), 256};
            int32_t value = 0;
            kernelSamples<1>(t, scalar, table, &value);
            EXPECT_EQ(value, 200 << 14) << f;
        }
    }
}

// The sixteen-lane taps on their own, where the processor has them, as the eight-lane ones.
TEST(KernelTaps, SixteenLanesAsEight)
{
    if (!haveAvx512())
        GTEST_SKIP() << "no AVX-512";
    const KernelTable &table = kernelTable(Interpolation::Lanczos3);
    const int width = 64, height = 24, stride = 2 * width + 8;
    std::vector<uint8_t> plane(static_cast<size_t>(stride) * height + 64);
    std::mt19937 random(5);
    for (uint8_t &v : plane)
        v = static_cast<uint8_t>(random());
    const SimdPlanes simd{plane.data(), {0}, {stride}};
    for (int bytes : {1, 2}) {
        std::vector<CpuTap> taps(64);
        for (size_t k = 0; k < taps.size(); ++k) {
            const int ix = 2 + static_cast<int>(random() % (width - 8)), iy = 2 + static_cast<int>(random() % (height - 6));
            taps[k] = {static_cast<uint32_t>(iy * stride + ix * bytes), static_cast<uint8_t>(random() % 129),
                       static_cast<uint8_t>(random() % 129), static_cast<uint16_t>(random() % 513)};
        }
        std::vector<int32_t> wide(taps.size() * 2), eight(taps.size() * 2);
        std::vector<uint8_t> unused(taps.size() * 2);
        applyKernelTapsAvx512(taps.data(), 64, bytes, simd, table, 128, TapMode::Store, wide.data(), unused.data());
        applyKernelTapsAvx2(taps.data(), 64, bytes, simd, table, 128, TapMode::Store, eight.data(), unused.data());
        EXPECT_EQ(wide, eight) << bytes << " bytes a pixel";
    }
}

}  // namespace
}  // namespace orvalis::test
