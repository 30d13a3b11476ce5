#include "render/flow_band.h"

#include "geometry/lens.h"
#include "geometry/parallax_remap.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace orvalis {
namespace {

constexpr float kEdgeRamp = 0.25f;  // of the made band's width at each side, where the view passes to the edge's camera
constexpr float kCrossing = 0.2f;   // half the width, of the band's, over which B's weight rises

float smooth(float x) { return x * x * (3.0f - 2.0f * x); }

constexpr double kDepthStep = 0.2;  // 1 / metres: the step over which a position's change is measured

// Output pixel (column, row, unwrapped near column) of a direction from the rig centre.
void outputPixel(const double d[3], int width, int height, float verticalScale, double nearColumn, double *column,
                 double *row)
{
    const double lon = std::atan2(d[0], d[2]), lat = std::atan2(d[1], std::hypot(d[0], d[2]));
    *column = (lon / pi + 1) / 2 * width - 0.5;
    *column += std::round((nearColumn - *column) / width) * width;
    // The inverse of the band's latitude of a row.
    *row = height - (1 - lat * 2 * static_cast<double>(verticalScale) / pi) * height / 2 - 0.5;
}

// Where, as a direction from the rig centre, camera's picture remapped at inverse distance k0
// shows the thing at inverse distance k in direction d: the ray from the lens through it, met
// with the sphere the remap assumes.
void remappedDirection(const Camera &camera, double k0, const double d[3], double k, double out[3])
{
    const double *p = camera.position;
    double u[3] = {d[0] / k - p[0], d[1] / k - p[1], d[2] / k - p[2]};
    const double n = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double &v : u)
        v /= n;
    if (!(k0 > 0)) {
        std::copy(u, u + 3, out);
        return;
    }
    const double R = 1 / k0, b = p[0] * u[0] + p[1] * u[1] + p[2] * u[2];
    const double t = -b + std::sqrt(std::max(0.0, b * b - (p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) + R * R));
    double y[3] = {p[0] + t * u[0], p[1] + t * u[1], p[2] + t * u[2]};
    const double m = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
    for (int i = 0; i < 3; ++i)
        out[i] = y[i] / m;
}

}  // namespace

void makeFlowBand(const Camera *rig, int ia, int width, int height, int firstRow, int rows, int halfColumns,
                  int madeHalf, int searchRange, float verticalScale, FlowBand *band)
{
    const Camera &a = rig[ia];
    const Camera &b = *a.next;
    band->cameraA = ia;
    band->cameraB = static_cast<int>(&b - rig);
    const double seam = std::remainder(a.yaw + a.nextSeam[0], 2 * pi);
    const long centre = std::lround((seam / pi + 1) / 2 * width - 0.5);
    band->firstColumn = static_cast<int>(centre - halfColumns);
    band->firstColumn -= ((band->firstColumn % 2) + 2) % 2;  // even, for the chroma band
    band->columns = 2 * halfColumns;
    band->made = halfColumns - madeHalf;
    band->madeColumns = 2 * madeHalf;
    band->searchRange = searchRange;
    band->firstRow = firstRow;
    band->rows = rows;
    band->positionA.create(rows, band->columns, CV_32FC2);
    band->positionB.create(rows, band->columns, CV_32FC2);
    band->weightB.create(1, band->madeColumns, CV_32FC1);
    const CameraRotation ra = rotationOf(a), rb = rotationOf(b);
    for (int c = 0; c < band->madeColumns; ++c) {
        const float t = (c + 0.5f) / band->madeColumns;
        band->weightB.at<float>(c) = smooth(std::clamp((t - 0.5f + kCrossing) / (2 * kCrossing), 0.0f, 1.0f));
    }
    for (int r = 0; r < rows; ++r) {
        const int row = firstRow + r;
        const double lat = -(2 * (height - (row + 0.5)) / height - 1) * pi / (2 * static_cast<double>(verticalScale));
        cv::Vec2f *pa = band->positionA.ptr<cv::Vec2f>(r), *pb = band->positionB.ptr<cv::Vec2f>(r);
        for (int c = 0; c < band->columns; ++c) {
            const int column = ((band->firstColumn + c) % width + width) % width;
            const double lon = ((column + 0.5) / width * 2 - 1) * pi;
            const double d[3] = {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
            double x, y;
            pa[c] = pb[c] = cv::Vec2f(-1.0f, -1.0f);
            if (projectFromLens(a, ra, d, inverseDistanceAt(a, std::remainder(lon - a.yaw, 2 * pi)), &x, &y))
                pa[c] = cv::Vec2f(static_cast<float>(x), static_cast<float>(y));
            if (projectFromLens(b, rb, d, inverseDistanceAt(b, std::remainder(lon - b.yaw, 2 * pi)), &x, &y))
                pb[c] = cv::Vec2f(static_cast<float>(x), static_cast<float>(y));
        }
    }
    const int mr = rows / kFlowScale, mc = band->columns / kFlowScale;
    for (auto &move : band->move)
        move.create(mr, mc, CV_32FC2);
    const bool placed = offCentre(a) && offCentre(b);
    for (int r = 0; r < mr; ++r) {
        const double row = firstRow + r * kFlowScale + 0.5 * (kFlowScale - 1);
        const double lat = -(2 * (height - (row + 0.5)) / height - 1) * pi / (2 * static_cast<double>(verticalScale));
        for (int c = 0; c < mc; ++c) {
            const double column = band->firstColumn + c * kFlowScale + 0.5 * (kFlowScale - 1);
            const double lon = ((column + 0.5) / width * 2 - 1) * pi;
            // How each camera's remapped picture moves a thing as it comes nearer (output pixels
            // per inverse metre); with the positions unknown, half the flow each way.
            double da[2] = {0.5, 0}, db[2] = {-0.5, 0};
            if (placed) {
                const double d[3] = {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
                const double ka = inverseDistanceAt(a, std::remainder(lon - a.yaw, 2 * pi));
                const double kb = inverseDistanceAt(b, std::remainder(lon - b.yaw, 2 * pi));
                double ua[3], ub[3], xa, ya, xb, yb;
                remappedDirection(a, ka, d, ka + kDepthStep, ua);
                remappedDirection(b, kb, d, kb + kDepthStep, ub);
                outputPixel(ua, width, height, verticalScale, column, &xa, &ya);
                outputPixel(ub, width, height, verticalScale, column, &xb, &yb);
                da[0] = (xa - column) / kDepthStep;
                da[1] = (ya - row) / kDepthStep;
                db[0] = (xb - column) / kDepthStep;
                db[1] = (yb - row) / kDepthStep;
                if (!(std::fabs(db[0] - da[0]) > 1.0)) {
                    da[0] = 0.5;
                    db[0] = -0.5;
                    da[1] = db[1] = 0;
                }
            }
            // The viewpoint the made picture is drawn from, as the same rate: the rig centre (0)
            // in the middle, passing to the edge's own camera near each edge of the made band.
            const int made = c * kFlowScale + kFlowScale / 2 - band->made;
            const float t = std::clamp((made + 0.5f) / band->madeColumns, 0.0f, 1.0f);
            const float inward = smooth(std::min(1.0f, std::min(t, 1.0f - t) / kEdgeRamp));
            const double *edge = t < 0.5f ? da : db;
            const double view[2] = {(1 - inward) * edge[0], (1 - inward) * edge[1]};
            // A thing at (k - k0) moves A's picture by (k - k0) da and B's by (k - k0) db; the
            // flow along the row from A is (k - k0) (db - da), from B the opposite.
            const double across = db[0] - da[0];
            band->move[0].at<cv::Vec2f>(r, c) =
                cv::Vec2f(static_cast<float>((view[0] - da[0]) / across), static_cast<float>((view[1] - da[1]) / across));
            band->move[1].at<cv::Vec2f>(r, c) = cv::Vec2f(static_cast<float>((view[0] - db[0]) / -across),
                                                          static_cast<float>((view[1] - db[1]) / -across));
        }
    }
    band->seen.create(mr, mc, CV_8UC1);
    for (int r = 0; r < mr; ++r)
        for (int c = 0; c < mc; ++c) {
            bool both = true;
            for (int y = 0; y < kFlowScale; ++y)
                for (int x = 0; x < kFlowScale; ++x) {
                    const int rr = r * kFlowScale + y, cc = c * kFlowScale + x;
                    both = both && band->positionA.at<cv::Vec2f>(rr, cc)[0] >= 0 &&
                           band->positionB.at<cv::Vec2f>(rr, cc)[0] >= 0;
                }
            band->seen.at<uint8_t>(r, c) = both ? 1 : 0;
        }
    band->held[0].release();
    band->held[1].release();
    band->blend.release();
    band->holding = false;
    band->planeWidth[0] = band->planeWidth[1] = 0;
    band->planeHeight[0] = band->planeHeight[1] = 0;
}

void flowBandPlanes(FlowBand &band, int k, int width, int height)
{
    const cv::Mat &positions = k == 0 ? band.positionA : band.positionB;
    const int rows = band.rows, columns = band.columns;
    cv::Mat &luma = band.lumaMap[k], &measure = band.measureMap[k];
    luma.create(rows, columns, CV_32FC2);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (int r = 0; r < rows; ++r) {
        const cv::Vec2f *p = positions.ptr<cv::Vec2f>(r);
        cv::Vec2f *out = luma.ptr<cv::Vec2f>(r);
        for (int c = 0; c < columns; ++c)
            out[c] = p[c][0] < 0 ? cv::Vec2f(kUnseen, kUnseen) : cv::Vec2f(p[c][0] * w - 0.5f, p[c][1] * h - 0.5f);
    }
    // The measured grid's pixel centres, between the full-size ones of each block.
    cv::resize(luma, measure, cv::Size(columns / kFlowScale, rows / kFlowScale), 0, 0, cv::INTER_LINEAR);
    band.planeWidth[k] = width;
    band.planeHeight[k] = height;
}

}  // namespace orvalis
