#include "render/flow_seams.h"

#include "OrvalisEngine.h"
#include "geometry/lens.h"
#include "geometry/parallax_remap.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace orvalis {
namespace {

constexpr double kHalfBandDegrees = 10.0;  // the band around each seam made again: wider than parallax
constexpr double kMostLatitude = 70.0;     // beyond, the longitude bands narrow to nothing
constexpr float kHoldStep = 0.25f;         // pixels a new flow must differ by to replace the held one
constexpr float kLeastTexture = 1.5f;      // mean luma gradient per pixel: less is a flat band
constexpr float kMostResidual = 14.0f;     // luma levels the flow-aligned cameras may still differ by
constexpr double kMostFlowShare = 0.35;    // of the band's width: larger is no displacement of parallax

std::atomic<int32_t> chosenSeams{SEAMS_BLEND};

}  // namespace

bool flowSeamsChosen() { return chosenSeams.load() == SEAMS_FLOW; }

// One seam's band: where each of its pixels lies in the two cameras, and what was held of the flow.
struct FlowBand {
    int cameraA = 0, cameraB = 0;  // A left of the seam (smaller longitude), B right of it
    int firstColumn = 0;           // output column of band column 0 (any integer; wraps)
    int columns = 0, firstRow = 0, rows = 0;  // even, so the chroma band is exactly half
    std::vector<float> positionA, positionB;  // per band pixel: x, y fractions; negative where unseen
    cv::Mat held;                             // CV_32FC2, rows x columns: flow from A to B, in pixels
    bool holding = false;
    cv::Ptr<cv::DISOpticalFlow> flow;
    // The positions in pixels of the planes last seen (CV_32FC2; far outside where unseen), for
    // luma and chroma, made again when the planes' sizes change.
    int planeWidth[2] = {0, 0}, planeHeight[2] = {0, 0};
    cv::Mat lumaMap[2], chromaMap[2];
    cv::Mat seen;                              // CV_8UC1: both cameras see the pixel
    cv::Mat luma[2], chroma[2], flowNow, reliable;  // working pictures, kept for their storage
};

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
    if (layout != LAYOUT_MONO || !(verticalScale == 1.0f || verticalScale == -1.0f) || count < 2)
        return;
    const double degree = pi / 180.0;
    const int half = std::max(2, static_cast<int>(std::lround(kHalfBandDegrees / 360.0 * width)));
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
    rows -= rows % 2;
    if (rows < 8)
        return;
    for (int i = 0; i < count; ++i) {
        const Camera &a = rig[i];
        const Camera &b = *a.next;
        if (&b == &a)
            continue;
        auto band = std::make_unique<FlowBand>();
        band->cameraA = i;
        band->cameraB = static_cast<int>(&b - rig);
        const double seam = std::remainder(a.yaw + a.nextSeam[0], 2 * pi);
        const long centre = std::lround((seam / pi + 1) / 2 * width - 0.5);
        band->firstColumn = static_cast<int>(centre - half);
        band->firstColumn -= ((band->firstColumn % 2) + 2) % 2;
        band->columns = 2 * half;
        band->firstRow = firstRow;
        band->rows = rows;
        const size_t pixels = static_cast<size_t>(band->columns) * rows;
        band->positionA.assign(pixels * 2, -1.0f);
        band->positionB.assign(pixels * 2, -1.0f);
        const CameraRotation ra = rotationOf(a), rb = rotationOf(b);
        for (int r = 0; r < rows; ++r) {
            const int row = firstRow + r;
            const double lat =
                -(2 * (height - (row + 0.5)) / height - 1) * pi / (2 * static_cast<double>(verticalScale));
            for (int c = 0; c < band->columns; ++c) {
                const int column = ((band->firstColumn + c) % width + width) % width;
                const double lon = ((column + 0.5) / width * 2 - 1) * pi;
                const double d[3] = {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
                const size_t p = (static_cast<size_t>(r) * band->columns + c) * 2;
                double x, y;
                if (projectFromLens(a, ra, d, inverseDistanceAt(a, std::remainder(lon - a.yaw, 2 * pi)), &x, &y)) {
                    band->positionA[p] = static_cast<float>(x);
                    band->positionA[p + 1] = static_cast<float>(y);
                }
                if (projectFromLens(b, rb, d, inverseDistanceAt(b, std::remainder(lon - b.yaw, 2 * pi)), &x, &y)) {
                    band->positionB[p] = static_cast<float>(x);
                    band->positionB[p + 1] = static_cast<float>(y);
                }
            }
        }
        band->flow = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_ULTRAFAST);
        bands_.push_back(std::move(band));
    }
}

namespace {

constexpr float kUnseen = -1.0e5f;  // a position no remap reaches: the constant border, 0

// Positions of one camera's band pixels in its planes of width x height luma pixels.
void pixelMaps(const std::vector<float> &positions, int columns, int rows, int width, int height, cv::Mat &luma,
               cv::Mat &chroma)
{
    luma.create(rows, columns, CV_32FC2);
    chroma.create(rows / 2, columns / 2, CV_32FC2);
    for (int r = 0; r < rows; ++r) {
        cv::Vec2f *out = luma.ptr<cv::Vec2f>(r);
        for (int c = 0; c < columns; ++c) {
            const size_t p = (static_cast<size_t>(r) * columns + c) * 2;
            out[c] = positions[p] < 0 ? cv::Vec2f(kUnseen, kUnseen)
                                      : cv::Vec2f(positions[p] * width - 0.5f, positions[p + 1] * height - 0.5f);
        }
    }
    const float cw = static_cast<float>(width / 2), ch = static_cast<float>(height / 2);
    for (int r = 0; r < rows / 2; ++r) {
        cv::Vec2f *out = chroma.ptr<cv::Vec2f>(r);
        for (int c = 0; c < columns / 2; ++c) {
            // The chroma pixel's centre lies between the four luma pixels of its block.
            const size_t p0 = (static_cast<size_t>(2 * r) * columns + 2 * c) * 2;
            const size_t p1 = (static_cast<size_t>(2 * r + 1) * columns + 2 * c + 1) * 2;
            out[c] = positions[p0] < 0 || positions[p1] < 0
                         ? cv::Vec2f(kUnseen, kUnseen)
                         : cv::Vec2f((positions[p0] + positions[p1]) * 0.5f * cw - 0.5f,
                                     (positions[p0 + 1] + positions[p1 + 1]) * 0.5f * ch - 0.5f);
        }
    }
}

// The positions that move a band picture by share (per column t, or 1 - t) of the flow.
void warpMap(const cv::Mat &flow, float scale, bool towardsB, cv::Mat &map)
{
    map.create(flow.rows, flow.cols, CV_32FC2);
    for (int r = 0; r < flow.rows; ++r) {
        const cv::Vec2f *f = flow.ptr<cv::Vec2f>(r);
        cv::Vec2f *out = map.ptr<cv::Vec2f>(r);
        for (int c = 0; c < flow.cols; ++c) {
            const float t = (c + 0.5f) / flow.cols;
            const float share = towardsB ? 1.0f - t : -t;
            out[c] = cv::Vec2f(c + share * f[c][0] * scale, r + share * f[c][1] * scale);
        }
    }
}

// Across the band the weight passes from A to B; the flow's picture is mixed into the plain one
// by its reliability, which fades out towards the band's edges.
void compose(const cv::Mat &alignedA, const cv::Mat &alignedB, const cv::Mat &reliable, int step, int channels,
             uint8_t *out, size_t outStride, int firstColumn, int wrap)
{
    for (int r = 0; r < alignedA.rows; ++r) {
        const uint8_t *a = alignedA.ptr<uint8_t>(r), *b = alignedB.ptr<uint8_t>(r);
        const float *rel = reliable.ptr<float>(r * step);
        uint8_t *line = out + static_cast<size_t>(r) * outStride;
        for (int c = 0; c < alignedA.cols; ++c) {
            const float t = (c + 0.5f) / alignedA.cols;
            const float share = rel[c * step] * std::min(1.0f, 4.0f * std::min(t, 1.0f - t));
            if (share <= 0.0f)
                continue;
            const int column = ((firstColumn + c) % wrap + wrap) % wrap;
            for (int k = 0; k < channels; ++k) {
                const float aligned = (1 - t) * a[c * channels + k] + t * b[c * channels + k];
                uint8_t &pixel = line[column * channels + k];
                pixel = static_cast<uint8_t>(share * aligned + (1 - share) * pixel + 0.5f);
            }
        }
    }
}

}  // namespace

namespace {

// Both cameras' pictures of the band, resampled from their planes.
void sampleBand(FlowBand &band, const FlowPlanes &planes)
{
    const int columns = band.columns, rows = band.rows;
    const int camera[2] = {band.cameraA, band.cameraB};
    for (int k = 0; k < 2; ++k) {
        const int i = camera[k], w = planes.width[i], h = planes.height[i];
        if (w != band.planeWidth[k] || h != band.planeHeight[k]) {
            pixelMaps(k == 0 ? band.positionA : band.positionB, columns, rows, w, h, band.lumaMap[k], band.chromaMap[k]);
            band.planeWidth[k] = w;
            band.planeHeight[k] = h;
        }
        const cv::Mat luma(h, w, CV_8UC1, const_cast<uint8_t *>(planes.luma[i]), planes.lumaStride[i]);
        const cv::Mat chroma(h / 2, w / 2, CV_8UC2, const_cast<uint8_t *>(planes.chroma[i]), planes.chromaStride[i]);
        cv::remap(luma, band.luma[k], band.lumaMap[k], cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        cv::remap(chroma, band.chroma[k], band.chromaMap[k], cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                  cv::Scalar(128, 128));
    }
    if (band.seen.empty()) {
        band.seen.create(rows, columns, CV_8UC1);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const size_t p = (static_cast<size_t>(r) * columns + c) * 2;
                band.seen.at<uint8_t>(r, c) = band.positionA[p] >= 0 && band.positionB[p] >= 0 ? 1 : 0;
            }
    }
}

// The flow from A to B, held per pixel until a new one moves off it.
void measureFlow(FlowBand &band)
{
    band.flowNow.release();  // DIS would start from a flow it is given
    band.flow->calc(band.luma[0], band.luma[1], band.flowNow);
    if (!band.holding) {
        band.flowNow.copyTo(band.held);
        band.holding = true;
        return;
    }
    for (int r = 0; r < band.rows; ++r) {
        const cv::Vec2f *now = band.flowNow.ptr<cv::Vec2f>(r);
        cv::Vec2f *held = band.held.ptr<cv::Vec2f>(r);
        for (int c = 0; c < band.columns; ++c)
            if (std::fabs(now[c][0] - held[c][0]) >= kHoldStep || std::fabs(now[c][1] - held[c][1]) >= kHoldStep)
                held[c] = now[c];
    }
}

// Reliability, 0 to 1 and smooth: both cameras see it, there is texture, the displacement is one
// of parallax in size, and once applied the two agree.
void measureReliability(FlowBand &band)
{
    const int columns = band.columns, rows = band.rows;
    cv::Mat full(rows, columns, CV_32FC2), movedB, gx, gy, ax, ay, texture, residual;
    for (int r = 0; r < rows; ++r) {
        const cv::Vec2f *f = band.held.ptr<cv::Vec2f>(r);
        cv::Vec2f *m = full.ptr<cv::Vec2f>(r);
        for (int c = 0; c < columns; ++c)
            m[c] = cv::Vec2f(c + f[c][0], r + f[c][1]);
    }
    cv::remap(band.luma[1], movedB, full, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::absdiff(band.luma[0], movedB, residual);
    cv::blur(residual, residual, cv::Size(9, 9));
    cv::Sobel(band.luma[0], gx, CV_16S, 1, 0, 3);
    cv::Sobel(band.luma[0], gy, CV_16S, 0, 1, 3);
    cv::convertScaleAbs(gx, ax, 0.125);
    cv::convertScaleAbs(gy, ay, 0.125);
    cv::add(ax, ay, texture, cv::noArray(), CV_32F);
    cv::blur(texture, texture, cv::Size(9, 9));
    const float mostFlow = static_cast<float>(kMostFlowShare * columns);
    cv::Mat mask(rows, columns, CV_32FC1);
    for (int r = 0; r < rows; ++r) {
        const cv::Vec2f *f = band.held.ptr<cv::Vec2f>(r);
        const uint8_t *res = residual.ptr<uint8_t>(r), *seen = band.seen.ptr<uint8_t>(r);
        const float *tex = texture.ptr<float>(r);
        float *m = mask.ptr<float>(r);
        for (int c = 0; c < columns; ++c)
            m[c] = seen[c] && f[c][0] * f[c][0] + f[c][1] * f[c][1] <= mostFlow * mostFlow && tex[c] >= kLeastTexture &&
                           res[c] <= kMostResidual
                       ? 1.0f
                       : 0.0f;
    }
    cv::blur(mask, band.reliable, cv::Size(15, 15));
}

// The band of out (NV12, W x H) made again: A moved by t of the flow, B by the rest, t running
// 0 to 1 across; chroma with the flow at half size.
void remakeBand(const FlowBand &band, uint8_t *out, int W, int H)
{
    cv::Mat mapA, mapB, alignedA, alignedB, halfFlow;
    warpMap(band.held, 1.0f, false, mapA);
    warpMap(band.held, 1.0f, true, mapB);
    cv::remap(band.luma[0], alignedA, mapA, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::remap(band.luma[1], alignedB, mapB, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    compose(alignedA, alignedB, band.reliable, 1, 1, out + static_cast<size_t>(band.firstRow) * W, W, band.firstColumn,
            W);
    cv::resize(band.held, halfFlow, cv::Size(band.columns / 2, band.rows / 2), 0, 0, cv::INTER_NEAREST);
    warpMap(halfFlow, 0.5f, false, mapA);
    warpMap(halfFlow, 0.5f, true, mapB);
    cv::remap(band.chroma[0], alignedA, mapA, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::remap(band.chroma[1], alignedB, mapB, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    compose(alignedA, alignedB, band.reliable, 2, 2,
            out + static_cast<size_t>(W) * H + static_cast<size_t>(band.firstRow / 2) * W, W, band.firstColumn / 2,
            W / 2);
}

}  // namespace

void FlowSeams::apply(const FlowPlanes &planes, uint8_t *out, WorkerPool &pool)
{
    std::vector<size_t> used(bands_.size(), 0);
    pool.run(static_cast<int64_t>(bands_.size()), [&](int64_t begin, int64_t end) {
        for (int64_t index = begin; index < end; ++index) {
            FlowBand &band = *bands_[static_cast<size_t>(index)];
            sampleBand(band, planes);
            measureFlow(band);
            measureReliability(band);
            remakeBand(band, out, width_, height_);
            used[static_cast<size_t>(index)] = static_cast<size_t>(cv::countNonZero(band.reliable));
        }
    });
    size_t reliable = 0, total = 0;
    for (size_t i = 0; i < bands_.size(); ++i) {
        reliable += used[i];
        total += static_cast<size_t>(bands_[i]->columns) * bands_[i]->rows;
    }
    reliableShare_ = total > 0 ? static_cast<double>(reliable) / total : 0.0;
}

}  // namespace orvalis

ORVALIS_API void eng_setSeams(int32_t mode)
{
    if (mode == SEAMS_BLEND || mode == SEAMS_FLOW)
        orvalis::chosenSeams.store(mode);
}
