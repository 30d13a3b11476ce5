// The gain estimate from frames in memory, for the CPU stitch: each sample is the cell of the
// kGainGridWidth-square grid that the GL estimate reads back, found in the camera's image through
// the lens model and averaged over the cell's footprint there, converted as the remap programs
// convert. No GL call: it runs without a context.

#include "render/gain_estimate.h"
#include "render/camera_colours.h"

#include "geometry/lens.h"
#include "geometry/pto_photometry.h"
#include "geometry/rig_state.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace orvalis {
namespace {

constexpr int kCells = kGainGridWidth;
constexpr double kMaxHalfBox = 12;  // pixels: bounds the cost where a cell's footprint is large

// The frame's planes once checked: everything read lies inside them.
struct FramePlanes {
    const uint8_t *luma, *chroma;
    int width, height;  // luma pixels; chroma is half of each (rounded down), U then V per pixel
    size_t lumaStride, chromaStride;
    YuvDecoding decoding;  // the camera's matrix and range
};

bool planesOf(const OrvalisFrame &f, const YuvColour &colour, FramePlanes *planes)
{
    if (!f.luma || !f.chroma || f.width < 2 || f.height < 2 || f.lumaStride < f.width ||
        f.chromaStride < f.width / 2 * 2)
        return false;
    *planes = {f.luma, f.chroma, f.width, f.height, static_cast<size_t>(f.lumaStride),
               static_cast<size_t>(f.chromaStride), decodingOf(colour)};
    return true;
}

// Mean of the luma plane over columns [x0, x1) and rows [y0, y1), read at every other pixel of
// every other row: a box spans several pixels, and this quarters its cost.
double lumaMean(const FramePlanes &p, int x0, int x1, int y0, int y1)
{
    unsigned sum = 0, count = 0;
    for (int y = y0; y < y1; y += 2) {
        const uint8_t *row = p.luma + static_cast<size_t>(y) * p.lumaStride;
        for (int x = x0; x < x1; x += 2) {
            sum += row[x];
            ++count;
        }
    }
    return static_cast<double>(sum) / count;
}

// Means of U and V over chroma columns [x0, x1) and rows [y0, y1).
void chromaMeans(const FramePlanes &p, int x0, int x1, int y0, int y1, double *u, double *v)
{
    unsigned sumU = 0, sumV = 0;
    for (int y = y0; y < y1; ++y) {
        const uint8_t *row = p.chroma + static_cast<size_t>(y) * p.chromaStride;
        for (int x = x0; x < x1; ++x) {
            sumU += row[2 * x];
            sumV += row[2 * x + 1];
        }
    }
    const double count = static_cast<double>(x1 - x0) * (y1 - y0);
    *u = sumU / count;
    *v = sumV / count;
}

// Columns [*from, *to) of a box of half-width half around centre (pixels), at least one, within size.
void span(double centre, double half, int size, int *from, int *to)
{
    // Both ends are non-negative after the clamp, so truncation rounds them.
    *from = static_cast<int>(std::clamp(centre - half + 0.5, 0.0, size - 1.0));
    *to = std::max(static_cast<int>(std::clamp(centre + half + 0.5, 0.0, static_cast<double>(size))), *from + 1);
}

// One camera's view of the grid: the terms of every grid column and row taken once, since every
// sample lies on the grid.
class CellProjector {
public:
    explicit CellProjector(const Camera &camera) : camera_(camera), rotation_(rotationOf(camera))
    {
        // One more column and row than the grid: a footprint looks a cell on.
        for (int k = 0; k <= kCells; ++k) {
            const double lambda = (k + 0.5) * camera.lonSpan / kCells - camera.lonSpan / 2;
            sinLambda_[k] = std::sin(lambda);
            cosLambda_[k] = std::cos(lambda);
            tanLat_[k] = std::tan(camera.latMin + (k + 0.5) * (camera.latMax - camera.latMin) / kCells);
        }
    }

    // Position (fractions of width and height, y from the top) of the cell's centre; false where
    // the camera does not see it (lens limits, image, crop).
    bool project(int column, int row, double *x, double *y) const
    {
        return projectTerms(camera_, rotation_, tanLat_[row], sinLambda_[column], cosLambda_[column], x, y);
    }

private:
    const Camera &camera_;
    CameraRotation rotation_;
    double sinLambda_[kCells + 1], cosLambda_[kCells + 1], tanLat_[kCells + 1];
};

// A cell's footprint in the image: half the sides, fractions of width and height, of the box
// around the parallelogram its two steps (a cell on in longitude, in latitude) make there.
struct Footprint {
    float halfX = -1, halfY = -1;  // -1: not measured yet, -2: not seen
};

class FrameSampler {
public:
    FrameSampler(const Camera *rig, const std::vector<FramePlanes> &planes) : planes_(planes)
    {
        projectors_.reserve(planes.size());
        for (size_t i = 0; i < planes.size(); ++i)
            projectors_.emplace_back(rig[i]);
        footprints_.resize(planes.size() * kBlocks * kBlocks);
    }

    bool operator()(const Camera &camera, int index, double theta, double lat, double rgb[3])
    {
        const double u = theta / camera.lonSpan + 0.5;
        const double v = (lat - camera.latMin) / (camera.latMax - camera.latMin);
        if (!(u > 0 && u < 1 && v > 0 && v < 1))
            return false;
        const int column = std::min(static_cast<int>(u * kCells), kCells - 1);
        const int row = std::min(static_cast<int>(v * kCells), kCells - 1);
        const CellProjector &projector = projectors_[index];
        double x, y;
        if (!projector.project(column, row, &x, &y))
            return false;
        Footprint footprint = blockFootprint(index, column, row);
        if (footprint.halfX < 0 && !measureFootprint(projector, column, row, &footprint))
            return false;
        return readBox(planes_[index], x, y, footprint, rgb);
    }

private:
    // The footprint changes slowly over the grid: one measure serves a block of cells.
    static constexpr int kBlockCells = 8, kBlocks = kCells / kBlockCells;

    static bool measureFootprint(const CellProjector &projector, int column, int row, Footprint *footprint)
    {
        double x, y, xLon, yLon, xLat, yLat;
        if (!projector.project(column, row, &x, &y) || !projector.project(column + 1, row, &xLon, &yLon) ||
            !projector.project(column, row + 1, &xLat, &yLat))
            return false;
        footprint->halfX = static_cast<float>(0.5 * (std::fabs(xLon - x) + std::fabs(xLat - x)));
        footprint->halfY = static_cast<float>(0.5 * (std::fabs(yLon - y) + std::fabs(yLat - y)));
        return true;
    }

    // The footprint measured at the centre of the cell's block; negative where the camera does not
    // see that centre (the caller then measures at the cell itself).
    Footprint blockFootprint(int index, int column, int row)
    {
        const int bx = column / kBlockCells, by = row / kBlockCells;
        Footprint &block = footprints_[(static_cast<size_t>(index) * kBlocks + by) * kBlocks + bx];
        if (block.halfX == -1 && !measureFootprint(projectors_[index], bx * kBlockCells + kBlockCells / 2,
                                                   by * kBlockCells + kBlockCells / 2, &block))
            block.halfX = -2;
        return block;
    }

    // Linear RGB of the footprint's box around image position (x, y), converted as
    // the remap pass converts (the camera's matrix and range); false when a channel is not usable.
    static bool readBox(const FramePlanes &p, double x, double y, const Footprint &footprint, double rgb[3])
    {
        const double W = p.width, H = p.height;
        const double halfX = std::min(footprint.halfX * W, kMaxHalfBox);
        const double halfY = std::min(footprint.halfY * H, kMaxHalfBox);
        int x0, x1, y0, y1, cx0, cx1, cy0, cy1;
        span(x * W, halfX, p.width, &x0, &x1);
        span(y * H, halfY, p.height, &y0, &y1);
        span(x * W / 2, halfX / 2, p.width / 2, &cx0, &cx1);
        span(y * H / 2, halfY / 2, p.height / 2, &cy0, &cy1);
        double u, v;
        chromaMeans(p, cx0, cx1, cy0, cy1, &u, &v);
        const YuvDecoding &d = p.decoding;
        const double Y = d.luma * (lumaMean(p, x0, x1, y0, y1) / 255 - d.lumaOffset);
        const double U = u / 255 - d.chromaOffset, V = v / 255 - d.chromaOffset;
        const double value[3] = {Y + d.crRed * V, Y + d.crGreen * V + d.cbGreen * U, Y + d.cbBlue * U};
        return linearOf(value, rgb);
    }

    const std::vector<FramePlanes> &planes_;
    std::vector<CellProjector> projectors_;
    std::vector<Footprint> footprints_;  // per camera, per block of cells
};

}  // namespace

GainEstimate estimateGainsFromFrames(const Camera *rig, int count, const OrvalisFrame *frames)
{
    GainEstimate none;
    none.gains.assign(std::max(count, 0), {1, 1, 1});
    if (!frames || count < 2)
        return none;
    std::vector<FramePlanes> planes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        if (!planesOf(frames[i], cameraColour(i), &planes[i]))
            return none;
    FrameSampler sampler(rig, planes);
    return estimateGains(rig, count, [&](int camera, double theta, double lat, double rgb[3]) {
        return sampler(rig[camera], camera, theta, lat, rgb);
    });
}

}  // namespace orvalis

using namespace orvalis;

ORVALIS_API int32_t eng_estimateGainsCpu(const OrvalisFrame *frames, float *gains)
{
    const int n = cameraCount;
    if (!gains)
        return 0;
    try {
        if (!rigLaidOut()) {
            std::fill(gains, gains + 3 * n, 1.0f);
            return 0;
        }
        return writeGains(estimateGainsFromFrames(cameras, n, frames), n, gains);
    } catch (const std::bad_alloc &) {
        // No exception crosses the C interface: no memory measures nothing.
        std::fill(gains, gains + 3 * n, 1.0f);
        return 0;
    }
}
