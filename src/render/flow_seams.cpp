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

double bilinear(const uint8_t *plane, int stride, int width, int height, int channels, int channel, double px,
                double py)
{
    px = std::clamp(px, 0.0, width - 1.0);
    py = std::clamp(py, 0.0, height - 1.0);
    const int x0 = std::min(static_cast<int>(px), std::max(width - 2, 0));
    const int y0 = std::min(static_cast<int>(py), std::max(height - 2, 0));
    const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    const double fx = px - x0, fy = py - y0;
    const uint8_t *r0 = plane + static_cast<size_t>(y0) * stride, *r1 = plane + static_cast<size_t>(y1) * stride;
    const double top = r0[x0 * channels + channel] * (1 - fx) + r0[x1 * channels + channel] * fx;
    const double bottom = r1[x0 * channels + channel] * (1 - fx) + r1[x1 * channels + channel] * fx;
    return top * (1 - fy) + bottom * fy;
}

// Bilinear read of a float picture at (x, y), clamped to its edges.
float sampleAt(const cv::Mat &m, float x, float y)
{
    x = std::clamp(x, 0.0f, m.cols - 1.0f);
    y = std::clamp(y, 0.0f, m.rows - 1.0f);
    const int x0 = std::min(static_cast<int>(x), std::max(m.cols - 2, 0));
    const int y0 = std::min(static_cast<int>(y), std::max(m.rows - 2, 0));
    const int x1 = std::min(x0 + 1, m.cols - 1), y1 = std::min(y0 + 1, m.rows - 1);
    const float fx = x - x0, fy = y - y0;
    const float *r0 = m.ptr<float>(y0), *r1 = m.ptr<float>(y1);
    return (r0[x0] * (1 - fx) + r0[x1] * fx) * (1 - fy) + (r1[x0] * (1 - fx) + r1[x1] * fx) * fy;
}

}  // namespace

bool flowSeamsChosen() { return chosenSeams.load() == SEAMS_FLOW; }

// One seam's band: where each of its pixels lies in the two cameras, and what was held of the flow.
struct FlowSeams::Band {
    int cameraA = 0, cameraB = 0;  // A left of the seam (smaller longitude), B right of it
    int firstColumn = 0;           // output column of band column 0 (any integer; wraps)
    int columns = 0, firstRow = 0, rows = 0;  // even, so the chroma band is exactly half
    std::vector<float> positionA, positionB;  // per band pixel: x, y fractions; negative where unseen
    cv::Mat held;                             // CV_32FC2, rows x columns: flow from A to B, in pixels
    bool holding = false;
    cv::Ptr<cv::DISOpticalFlow> flow;
    cv::Mat lumaA, lumaB, flowNow, reliable;  // working pictures, kept for their storage
    cv::Mat u[2], v[2];                       // chroma of A and B, float, half size
    size_t reliablePixels = 0;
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
        auto band = std::make_unique<Band>();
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
        band->flow = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM);
        bands_.push_back(std::move(band));
    }
}

namespace {

// The band's pictures of camera (A or B): luma at band resolution, chroma at half.
void sampleCamera(const std::vector<float> &positions, int camera, const FlowPlanes &planes, int columns, int rows,
                  cv::Mat &luma, cv::Mat &u, cv::Mat &v)
{
    luma.create(rows, columns, CV_8UC1);
    u.create(rows / 2, columns / 2, CV_32FC1);
    v.create(rows / 2, columns / 2, CV_32FC1);
    const int w = planes.width[camera], h = planes.height[camera];
    for (int r = 0; r < rows; ++r) {
        uint8_t *out = luma.ptr<uint8_t>(r);
        for (int c = 0; c < columns; ++c) {
            const size_t p = (static_cast<size_t>(r) * columns + c) * 2;
            const float x = positions[p], y = positions[p + 1];
            out[c] = x < 0 ? 0
                           : static_cast<uint8_t>(std::lround(bilinear(planes.luma[camera], planes.lumaStride[camera], w,
                                                                       h, 1, 0, x * w - 0.5, y * h - 0.5)));
        }
    }
    const int cw = w / 2, ch = h / 2;
    for (int r = 0; r < rows / 2; ++r)
        for (int c = 0; c < columns / 2; ++c) {
            // The chroma pixel's centre lies between the four luma pixels of its block.
            const size_t p0 = (static_cast<size_t>(2 * r) * columns + 2 * c) * 2;
            const size_t p1 = (static_cast<size_t>(2 * r + 1) * columns + 2 * c + 1) * 2;
            const float x0 = positions[p0], x1 = positions[p1];
            if (x0 < 0 || x1 < 0) {
                u.at<float>(r, c) = v.at<float>(r, c) = 128;
                continue;
            }
            const double x = (x0 + x1) * 0.5, y = (positions[p0 + 1] + positions[p1 + 1]) * 0.5;
            u.at<float>(r, c) = static_cast<float>(
                bilinear(planes.chroma[camera], planes.chromaStride[camera], cw, ch, 2, 0, x * cw - 0.5, y * ch - 0.5));
            v.at<float>(r, c) = static_cast<float>(
                bilinear(planes.chroma[camera], planes.chromaStride[camera], cw, ch, 2, 1, x * cw - 0.5, y * ch - 0.5));
        }
}

}  // namespace

void FlowSeams::apply(const FlowPlanes &planes, uint8_t *out, WorkerPool &pool)
{
    const int W = width_, H = height_;
    std::vector<size_t> bandPixels(bands_.size(), 0);
    pool.run(static_cast<int64_t>(bands_.size()), [&](int64_t begin, int64_t end) {
        for (int64_t index = begin; index < end; ++index) {
            Band &band = *bands_[static_cast<size_t>(index)];
            const int columns = band.columns, rows = band.rows;
            sampleCamera(band.positionA, band.cameraA, planes, columns, rows, band.lumaA, band.u[0], band.v[0]);
            sampleCamera(band.positionB, band.cameraB, planes, columns, rows, band.lumaB, band.u[1], band.v[1]);
            band.flowNow.release();  // DIS would start from a flow it is given
            band.flow->calc(band.lumaA, band.lumaB, band.flowNow);
            // Hold each pixel's flow until the new one moves off it.
            if (!band.holding) {
                band.flowNow.copyTo(band.held);
                band.holding = true;
            } else {
                for (int r = 0; r < rows; ++r) {
                    const cv::Vec2f *now = band.flowNow.ptr<cv::Vec2f>(r);
                    cv::Vec2f *held = band.held.ptr<cv::Vec2f>(r);
                    for (int c = 0; c < columns; ++c)
                        if (std::fabs(now[c][0] - held[c][0]) >= kHoldStep || std::fabs(now[c][1] - held[c][1]) >= kHoldStep)
                            held[c] = now[c];
                }
            }
            // Reliability: both cameras see it, there is texture, the displacement is one of
            // parallax in size, and once applied the two agree.
            cv::Mat a, b, gx, gy, texture, residual(rows, columns, CV_32FC1);
            band.lumaA.convertTo(a, CV_32F);
            band.lumaB.convertTo(b, CV_32F);
            cv::Sobel(a, gx, CV_32F, 1, 0, 3, 0.125);
            cv::Sobel(a, gy, CV_32F, 0, 1, 3, 0.125);
            texture = cv::abs(gx) + cv::abs(gy);
            cv::blur(texture, texture, cv::Size(9, 9));
            const float mostFlow = static_cast<float>(kMostFlowShare * columns);
            cv::Mat mask(rows, columns, CV_32FC1);
            for (int r = 0; r < rows; ++r) {
                const cv::Vec2f *f = band.held.ptr<cv::Vec2f>(r);
                for (int c = 0; c < columns; ++c)
                    residual.at<float>(r, c) = std::fabs(a.at<float>(r, c) - sampleAt(b, c + f[c][0], r + f[c][1]));
            }
            cv::blur(residual, residual, cv::Size(9, 9));
            for (int r = 0; r < rows; ++r) {
                const cv::Vec2f *f = band.held.ptr<cv::Vec2f>(r);
                for (int c = 0; c < columns; ++c) {
                    const size_t p = (static_cast<size_t>(r) * columns + c) * 2;
                    const bool seen = band.positionA[p] >= 0 && band.positionB[p] >= 0;
                    const bool ok = seen && std::hypot(f[c][0], f[c][1]) <= mostFlow &&
                                    texture.at<float>(r, c) >= kLeastTexture && residual.at<float>(r, c) <= kMostResidual;
                    mask.at<float>(r, c) = ok ? 1.0f : 0.0f;
                }
            }
            cv::blur(mask, band.reliable, cv::Size(15, 15));
            // The band made again: A moved by t of the flow, B by the rest, t running 0 to 1 across.
            size_t used = 0;
            for (int r = 0; r < rows; ++r) {
                const cv::Vec2f *f = band.held.ptr<cv::Vec2f>(r);
                const float *rel = band.reliable.ptr<float>(r);
                uint8_t *line = out + static_cast<size_t>(band.firstRow + r) * W;
                for (int c = 0; c < columns; ++c) {
                    const float t = (c + 0.5f) / columns;
                    const float taper = std::min(1.0f, 4.0f * std::min(t, 1.0f - t));
                    const float share = rel[c] * taper;
                    if (share <= 0.0f)
                        continue;
                    ++used;
                    const float va = sampleAt(a, c - t * f[c][0], r - t * f[c][1]);
                    const float vb = sampleAt(b, c + (1 - t) * f[c][0], r + (1 - t) * f[c][1]);
                    const float aligned = (1 - t) * va + t * vb;
                    uint8_t &pixel = line[((band.firstColumn + c) % W + W) % W];
                    pixel = static_cast<uint8_t>(std::clamp(std::lround(share * aligned + (1 - share) * pixel), 0L, 255L));
                }
            }
            uint8_t *chroma = out + static_cast<size_t>(W) * H;
            for (int r = 0; r < rows / 2; ++r) {
                const cv::Vec2f *f = band.held.ptr<cv::Vec2f>(2 * r);
                const float *rel = band.reliable.ptr<float>(2 * r);
                uint8_t *line = chroma + static_cast<size_t>(band.firstRow / 2 + r) * W;
                for (int c = 0; c < columns / 2; ++c) {
                    const float t = (c + 0.5f) / (columns / 2);
                    const float taper = std::min(1.0f, 4.0f * std::min(t, 1.0f - t));
                    const float share = rel[2 * c] * taper;
                    if (share <= 0.0f)
                        continue;
                    const float fx = f[2 * c][0] * 0.5f, fy = f[2 * c][1] * 0.5f;
                    const int column = ((band.firstColumn / 2 + c) % (W / 2) + W / 2) % (W / 2);
                    for (int k = 0; k < 2; ++k) {
                        const cv::Mat &pa = k == 0 ? band.u[0] : band.v[0], &pb = k == 0 ? band.u[1] : band.v[1];
                        const float aligned = (1 - t) * sampleAt(pa, c - t * fx, r - t * fy) +
                                              t * sampleAt(pb, c + (1 - t) * fx, r + (1 - t) * fy);
                        uint8_t &pixel = line[column * 2 + k];
                        pixel = static_cast<uint8_t>(std::clamp(std::lround(share * aligned + (1 - share) * pixel), 0L, 255L));
                    }
                }
            }
            bandPixels[static_cast<size_t>(index)] = used;
            band.reliablePixels = static_cast<size_t>(columns) * rows;
        }
    });
    size_t used = 0, total = 0;
    for (size_t i = 0; i < bands_.size(); ++i) {
        used += bandPixels[i];
        total += bands_[i]->reliablePixels;
    }
    reliableShare_ = total > 0 ? static_cast<double>(used) / total : 0.0;
}

}  // namespace orvalis

ORVALIS_API void eng_setSeams(int32_t mode)
{
    if (mode == SEAMS_BLEND || mode == SEAMS_FLOW)
        orvalis::chosenSeams.store(mode);
}
