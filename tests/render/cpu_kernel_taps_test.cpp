// The CPU stitch's vector taps through the wider kernels give the numbers of the one-at-a-time
// taps exactly, in every mode, for luma and interleaved chroma, across cameras; taps at a plane's
// edge and taps of no weight are left as taps of no weight.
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
    Interpolation kernel;
    int sampleBytes;
    TapMode mode;
};

std::string nameOf(const TapsCase &c)
{
    const char *kernels[] = {"bilinear", "bicubic", "lanczos3"};
    const char *modes[] = {"bytes", "store", "add"};
    return std::string(kernels[static_cast<int>(c.kernel)]) + (c.sampleBytes == 1 ? "_luma_" : "_chroma_") +
           modes[static_cast<int>(c.mode)];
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
    const int widths[2] = {48, 37}, heights[2] = {30, 26};
    const int strides[2] = {48 * B + 16, 37 * B + 3};
    std::vector<uint8_t> block(static_cast<size_t>(strides[0]) * heights[0] + strides[1] * heights[1] + 128);
    std::mt19937 random(7);
    for (uint8_t &v : block) {
        const unsigned r = random() % 10;
        v = r == 0 ? 0 : (r == 1 ? 255 : static_cast<uint8_t>(random()));
    }
    const uint8_t *planes[2] = {block.data(), block.data() + static_cast<size_t>(strides[0]) * heights[0] + 64};
    SimdPlanes simd{planes[0], {0, static_cast<int32_t>(planes[1] - planes[0])}, {strides[0], strides[1]}};
    const CpuPlanes scalar{planes, strides, widths, heights};

    constexpr int n = 256;
    std::vector<CpuTap> taps(n);
    for (CpuTap &t : taps) {
        const int camera = static_cast<int>(random() % 2);
        // Positions anywhere, so that a share of them lies at the edges.
        const int ix = static_cast<int>(random() % (widths[camera] - 1));
        const int iy = static_cast<int>(random() % (heights[camera] - 1));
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
    std::vector<uint8_t> out(static_cast<size_t>(n) * B, 77), expectedOut(out.size());
    const int bias = B == 1 ? 16 : 128;
    applyKernelTapsAvx2(taps.data(), n, B, simd, table, bias, c.mode, acc.data(), out.data());

    int edges = 0;
    for (int x = 0; x < n; ++x) {
        const CpuTap &t = taps[x];
        const bool edge = t.weight & kCpuTapEdge;
        edges += edge && (t.weight & kCpuWeightMask);
        int32_t values[2] = {};
        if (B == 1)
            kernelSamples<1>(t, scalar, table, values);
        else
            kernelSamples<2>(t, scalar, table, values);
        for (int ch = 0; ch < B; ++ch) {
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
    ASSERT_GT(edges, 10);  // the edge lanes are in the test
    if (c.mode == TapMode::Bytes) {
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], expectedOut[i]) << "at " << i;
    } else {
        for (size_t i = 0; i < acc.size(); ++i)
            ASSERT_EQ(acc[i], expectedAcc[i]) << "at " << i;
    }
}

std::vector<TapsCase> allCases()
{
    std::vector<TapsCase> cases;
    for (Interpolation k : {Interpolation::Bicubic, Interpolation::Lanczos3})
        for (int bytes : {1, 2})
            for (TapMode mode : {TapMode::Bytes, TapMode::Store, TapMode::Add})
                cases.push_back({k, bytes, mode});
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

}  // namespace
}  // namespace orvalis::test
