/*
 * Chooses a power-of-two reduction for a camera frame by comparing its pixels per radian with the
 * output's, then box-averages the luma and interleaved chroma planes down by it. reductionLevel
 * gives the level, reducedSize the output dimensions, and reduceFrame fills tightly packed planes
 * of that size. The stored density is one atomic for the process; reductionLevel does not read it
 * but takes a density as an argument.
 */
#include "render/cpu_prefilter.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace orvalis {

namespace {

std::atomic<double> densityWanted{1.0};

}  // namespace

void setPrefilterDensity(double pixelsPerOutputPixel)
{
    densityWanted.store(std::isfinite(pixelsPerOutputPixel) ? std::max(pixelsPerOutputPixel, 1.0) : 1.0);
}

double prefilterDensity() { return densityWanted.load(); }

int reductionLevel(const Camera &camera, int frameWidth, int viewWidth, double density)
{
    // Pixels per radian off the axis at the lens centre: x = X scaleX + centerX, in fractions of
    // the frame's width.
    const double camera_ = camera.angleToRadius * std::fabs(camera.scaleX) * frameWidth;
    const double output = std::max(viewWidth, 1) / (2 * pi) * std::max(density, 1.0);
    if (!(camera_ > 0) || !std::isfinite(camera_))
        return 0;
    // Halves only while the result still has at least the output's density: 1920 pixels per radian
    // against 305 gives 960, then 480, and stops at level 2 since 240 is too few.
    int level = 0;
    while (level < 8 && camera_ / (1 << (level + 1)) >= output && (frameWidth >> (level + 1)) >= 16)
        ++level;
    return level;
}

// Both sides are rounded down to even so that chroma has exactly half of each: 1086 rows at level
// 2 give 271, hence 270.
void reducedSize(int width, int height, int level, int *reducedWidth, int *reducedHeight)
{
    *reducedWidth = (width >> level) & ~1;
    *reducedHeight = (height >> level) & ~1;
}

void reduceFrame(const uint8_t *luma, int lumaStride, const uint8_t *chroma, int chromaStride, int width,
                 int height, int level, uint8_t *outLuma, uint8_t *outChroma, WorkerPool &pool)
{
    int rw = 0, rh = 0;
    reducedSize(width, height, level, &rw, &rh);
    const int block = 1 << level, area = block * block;
    pool.run(rh, [&](int64_t begin, int64_t end) {
        for (int64_t y = begin; y < end; ++y) {
            for (int x = 0; x < rw; ++x) {
                int sum = 0;
                for (int dy = 0; dy < block; ++dy) {
                    const uint8_t *row = luma + (y * block + dy) * static_cast<int64_t>(lumaStride) + x * block;
                    for (int dx = 0; dx < block; ++dx)
                        sum += row[dx];
                }
                outLuma[y * rw + x] = static_cast<uint8_t>((sum + area / 2) / area);
            }
            // Chroma rows: half as many, each of half the reduced width's pairs.
            if (y % 2 == 0) {
                // Only the even row of each pair writes chroma, so no two workers write the same
                // chroma row however the range is split.
                const int64_t cy = y / 2;
                for (int x = 0; x < rw / 2; ++x)
                    for (int ch = 0; ch < 2; ++ch) {
                        int sum = 0;
                        for (int dy = 0; dy < block; ++dy) {
                            const uint8_t *row =
                                chroma + (cy * block + dy) * static_cast<int64_t>(chromaStride) + (x * block) * 2 + ch;
                            for (int dx = 0; dx < block; ++dx)
                                sum += row[dx * 2];
                        }
                        outChroma[(cy * (rw / 2) + x) * 2 + ch] = static_cast<uint8_t>((sum + area / 2) / area);
                    }
            }
        }
    });
}

}  // namespace orvalis
