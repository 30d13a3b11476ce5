#include "render/flow_seams.h"

#include "OrvalisEngine.h"
#include "geometry/parallax_remap.h"
#include "render/flow_compose.h"
#include "render/flow_field.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace orvalis {
namespace {

constexpr double kMadeHalfDegrees = 20.0;      // the band around each seam made again: wider than a near thing
constexpr double kMeasuredHalfDegrees = 28.0;  // the band measured: room for the flow of a near thing
constexpr double kMostParallaxDegrees = 12.0;  // the largest displacement between two cameras looked for
constexpr double kMostLatitude = 70.0;     // beyond, the longitude bands narrow to nothing

std::atomic<int32_t> chosenSeams{SEAMS_AUTO};

}  // namespace

bool flowSeamsChosen(const Camera *rig, int count)
{
    const int32_t mode = chosenSeams.load();
    if (mode == SEAMS_FLOW)
        return true;
    if (mode != SEAMS_AUTO)
        return false;
    for (int i = 0; i < count; ++i)
        if (offCentre(rig[i]))
            return true;
    return false;
}

FlowSeams::FlowSeams()
{
    // OpenCV would start a thread pool of its own: the bands run on the stitch's workers instead.
    cv::setNumThreads(0);
}

FlowSeams::~FlowSeams() = default;

void FlowSeams::reset(const Camera *rig, int count, int width, int height, int32_t layout, float verticalScale)
{
    bands_.clear();
    width_ = width;
    height_ = height;
    frames_ = 0;
    if (layout != LAYOUT_MONO || !(verticalScale == 1.0f || verticalScale == -1.0f) || count < 2)
        return;
    const double degree = pi / 180.0;
    // Half the bands in columns, so that each is a whole number of kFlowAlign wide.
    const auto halfOf = [width](double degrees) {
        const int step = kFlowAlign / 2;
        return std::max(step, static_cast<int>(std::lround(degrees / 360.0 * width / step)) * step);
    };
    // The made bands of neighbouring seams must not meet (they are made at the same time).
    double closest = 2 * pi;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < i; ++j)
            closest = std::min(closest, std::fabs(std::remainder(rig[i].yaw + rig[i].nextSeam[0] - rig[j].yaw -
                                                                     rig[j].nextSeam[0],
                                                                 2 * pi)));
    const double madeDegrees = std::min(kMadeHalfDegrees, closest / degree / 2 - 1.0);
    const int half = halfOf(std::max(kMeasuredHalfDegrees, madeDegrees)), madeHalf = halfOf(madeDegrees);
    if (madeDegrees < 2.0)
        return;
    const int range = std::max(1, static_cast<int>(std::lround(kMostParallaxDegrees / 360.0 * width / kFlowScale)));
    int firstRow = height, lastRow = -1;
    for (int r = 0; r < height; ++r) {
        const double lat = -(2 * (height - (r + 0.5)) / height - 1) * pi / (2 * static_cast<double>(verticalScale));
        if (std::fabs(lat) <= kMostLatitude * degree) {
            firstRow = std::min(firstRow, r);
            lastRow = std::max(lastRow, r);
        }
    }
    firstRow += firstRow % 2;
    int rows = lastRow - firstRow + 1;
    rows -= rows % kFlowAlign;
    if (rows < 4 * kFlowScale || 2 * half > width / 2)
        return;
    for (int i = 0; i < count; ++i) {
        if (rig[i].next == &rig[i])
            continue;
        auto band = std::make_unique<FlowBand>();
        makeFlowBand(rig, i, width, height, firstRow, rows, half, madeHalf, range, verticalScale, band.get());
        bands_.push_back(std::move(band));
    }
}

void FlowSeams::apply(const FlowPlanes &planes, uint8_t *out, WorkerPool &pool)
{
    if (bands_.empty())
        return;
    const int64_t bands = static_cast<int64_t>(bands_.size());
    const int64_t tiles = (bands_[0]->rows + kFlowTileRows - 1) / kFlowTileRows;
    const auto compose = [&](int64_t band, int64_t tile) {
        composeFlowTile(*bands_[static_cast<size_t>(band)], planes, static_cast<int>(tile) * kFlowTileRows, out, width_,
                        height_);
    };
    // A measurement samples the band's pictures, searches the flow each way (in pieces of work)
    // and updates what the band holds from both.
    constexpr int64_t searches = 2 * kFlowPieces;  // per band
    const auto search = [&](int64_t item) {
        searchFlowBand(*bands_[static_cast<size_t>(item / searches)], static_cast<int>(item / kFlowPieces % 2),
                       static_cast<int>(item % kFlowPieces));
    };
    if (frames_++ == 0) {
        // The first frame measures every band before any is made.
        for (auto &band : bands_)
            sampleFlowBand(*band, planes);
        pool.run(searches * bands, [&](int64_t begin, int64_t end) {
            for (int64_t item = begin; item < end; ++item)
                search(item);
        });
        for (auto &band : bands_)
            holdFlowBand(*band);
        pool.run(bands * tiles, [&](int64_t begin, int64_t end) {
            for (int64_t item = begin; item < end; ++item)
                compose(item / tiles, item % tiles);
        });
        return;
    }
    // After it, every other frame one band in turn is measured while all are made from what they
    // hold; what the measured one holds is updated after, for the frames that follow.
    if (frames_ % 2 == 1) {
        pool.run(bands * tiles, [&](int64_t begin, int64_t end) {
            for (int64_t item = begin; item < end; ++item)
                compose(item / tiles, item % tiles);
        });
        return;
    }
    const int64_t measured = (frames_ / 2 - 1) % bands;
    sampleFlowBand(*bands_[static_cast<size_t>(measured)], planes);
    // The searches are the longest pieces of work: spread evenly from the first item on, each
    // in a chunk of the pool's of its own (none is longer than an eighth of the items).
    const int64_t items = searches + bands * tiles, stride = items / searches;
    pool.run(items, [&](int64_t begin, int64_t end) {
        for (int64_t item = begin; item < end; ++item) {
            const int64_t before = std::min(searches, item / stride + 1);  // searches up to this item
            if (item % stride == 0 && item / stride < searches) {
                search(searches * measured + item / stride);
                continue;
            }
            const int64_t tile = item - before;
            compose(tile / tiles, tile % tiles);
        }
    });
    holdFlowBand(*bands_[static_cast<size_t>(measured)]);
}

}  // namespace orvalis

ORVALIS_API void eng_setSeams(int32_t mode)
{
    if (mode == SEAMS_BLEND || mode == SEAMS_FLOW || mode == SEAMS_AUTO)
        orvalis::chosenSeams.store(mode);
}
