#include "render/flow_field.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvalis {
namespace {

// All in pixels of the measured grid (a quarter of the output's).
constexpr float kMostDisagreement = 1.0f;  // forward and backward flow may differ by this much
constexpr float kLeastTexture = 2.0f;      // mean luma gradient: less is a flat patch
constexpr float kLeastFlow = 2.0f;        // less needs no aligning: the plain blend is as good
constexpr float kLeastSupport = 0.5f;      // of the pixels around trusted, for the full flow picture
constexpr float kHoldStep = 0.1f;          // a held value changes only when a new one is this far off
constexpr float kFollowShare = 0.6f;       // of a new value taken once it has moved off
constexpr float kCutStep = 1.0f;           // a new value this far off is a new scene: taken whole
constexpr float kBlendStep = 0.05f;        // the same for the blend
constexpr int kLeastPatch = 7;             // across, the smallest patch of moving flow kept

void pictureOf(FlowBand &band, int k, const FlowPlanes &planes)
{
    const int i = k == 0 ? band.cameraA : band.cameraB, w = planes.width[i], h = planes.height[i];
    if (w != band.planeWidth[k] || h != band.planeHeight[k])
        flowBandPlanes(band, k, w, h);
    const cv::Mat luma(h, w, CV_8UC1, const_cast<uint8_t *>(planes.luma[i]), static_cast<size_t>(planes.lumaStride[i]));
    cv::remap(luma, band.measured[k], band.measureMap[k], cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
}

// Matching cost of a small window of a against b moved by shift(x) + offset per pixel, blurred
// over the window.
void windowCost(const cv::Mat &a, const cv::Mat &b, const cv::Mat &shift, int offset, int window, cv::Mat &cost)
{
    cv::Mat diff(a.size(), CV_32F);
    if (shift.empty()) {
        // One shift for all: b moved as a whole, its edge columns repeated.
        const int cols = a.cols, from = std::clamp(offset, -cols, cols);
        for (int r = 0; r < a.rows; ++r) {
            const float *pa = a.ptr<float>(r), *pb = b.ptr<float>(r);
            float *d = diff.ptr<float>(r);
            const int lo = std::clamp(-from, 0, cols), hi = std::clamp(cols - from, 0, cols);
            for (int x = 0; x < lo; ++x)
                d[x] = std::fabs(pa[x] - pb[0]);
            for (int x = lo; x < hi; ++x)
                d[x] = std::fabs(pa[x] - pb[x + from]);
            for (int x = hi; x < cols; ++x)
                d[x] = std::fabs(pa[x] - pb[cols - 1]);
        }
        cv::blur(diff, cost, cv::Size(window, window), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        return;
    }
    for (int r = 0; r < a.rows; ++r) {
        const float *pa = a.ptr<float>(r), *pb = b.ptr<float>(r);
        const int *s = shift.empty() ? nullptr : shift.ptr<int>(r);
        float *d = diff.ptr<float>(r);
        for (int x = 0; x < a.cols; ++x) {
            const int at = std::clamp(x + (s ? s[x] : 0) + offset, 0, a.cols - 1);
            d[x] = std::fabs(pa[x] - pb[at]);
        }
    }
    cv::blur(diff, cost, cv::Size(window, window), cv::Point(-1, -1), cv::BORDER_REPLICATE);
}

// What the search found per pixel: the least cost and its offset from the shift, the costs either
// side of it, the least cost of the offsets not next to it (a second match: a repeating pattern),
// and the cost of no displacement at all (1e30 where out of the range searched).
struct Search {
    cv::Mat best, offset, lower, upper, second, still;  // CV_32F but offset CV_32S
};

// For each pixel, the offset in [-range, range] from shift of least cost (a small shift cost lets
// the smaller of equals win).
void bestOffset(const cv::Mat &a, const cv::Mat &b, const cv::Mat &shift, int range, int window, Search &s,
                std::vector<cv::Mat> &costs)
{
    constexpr float kShiftCost = 0.05f;  // luma levels per pixel of shift
    const int count = 2 * range + 1;
    costs.resize(static_cast<size_t>(std::max<int>(count, static_cast<int>(costs.size()))));
    for (int o = -range; o <= range; ++o) {
        cv::Mat &cost = costs[static_cast<size_t>(o + range)];
        windowCost(a, b, shift, o, window, cost);
        for (int r = 0; r < a.rows; ++r) {
            float *c = cost.ptr<float>(r);
            const int *sh = shift.empty() ? nullptr : shift.ptr<int>(r);
            for (int x = 0; x < a.cols; ++x)
                c[x] += kShiftCost * std::abs((sh ? sh[x] : 0) + o);
        }
    }
    for (cv::Mat *m : {&s.best, &s.lower, &s.upper, &s.second, &s.still})
        m->create(a.size(), CV_32F);
    s.offset.create(a.size(), CV_32S);
    std::vector<const float *> row(static_cast<size_t>(count));
    for (int r = 0; r < a.rows; ++r) {
        for (int i = 0; i < count; ++i)
            row[static_cast<size_t>(i)] = costs[static_cast<size_t>(i)].ptr<float>(r);
        const int *sh = shift.empty() ? nullptr : shift.ptr<int>(r);
        float *best = s.best.ptr<float>(r), *lower = s.lower.ptr<float>(r), *upper = s.upper.ptr<float>(r);
        float *second = s.second.ptr<float>(r), *still = s.still.ptr<float>(r);
        int *offset = s.offset.ptr<int>(r);
        for (int x = 0; x < a.cols; ++x) {
            int at = 0;
            for (int i = 1; i < count; ++i)
                if (row[static_cast<size_t>(i)][x] < row[static_cast<size_t>(at)][x])
                    at = i;
            float other = 1e30f;
            for (int i = 0; i < count; ++i)
                if (std::abs(i - at) > 1)
                    other = std::min(other, row[static_cast<size_t>(i)][x]);
            const int zero = -(sh ? sh[x] : 0) + range;
            best[x] = row[static_cast<size_t>(at)][x];
            lower[x] = at > 0 ? row[static_cast<size_t>(at - 1)][x] : 1e30f;
            upper[x] = at + 1 < count ? row[static_cast<size_t>(at + 1)][x] : 1e30f;
            second[x] = other;
            still[x] = zero >= 0 && zero < count ? row[static_cast<size_t>(zero)][x] : 1e30f;
            offset[x] = at - range;
        }
    }
}

// No displacement is taken where it matches nearly as well as the best: the seam's distance has
// aligned what lies at it, so zero is the likelier of two near-equal matches, and a repeating
// pattern's next repeat no longer wins by a hair.
bool stillIsAsGood(float still, float best) { return still <= best + 1.0f + 0.25f * best; }

// A match is unique where every offset not next to it is clearly worse.
bool unique(float second, float best) { return second > best + 1.5f + 0.3f * best; }

// The displacement along the rows from picture k to the other, by the best match of a small
// window over the whole range a near thing's parallax may take, first at half the measured size,
// then refined: the start a pyramid of patches cannot find for a small thing moved far. unsure
// is 1 where the coarse match was not unique (a repeating pattern, or nothing to go by).
void searchAlongRows(const cv::Mat &mine, const cv::Mat &other, int range, cv::Mat &flow, cv::Mat &unsure)
{
    cv::Mat a, b, a2, b2;
    mine.convertTo(a, CV_32F);
    other.convertTo(b, CV_32F);
    cv::resize(a, a2, cv::Size(a.cols / 2, a.rows / 2), 0, 0, cv::INTER_AREA);
    cv::resize(b, b2, cv::Size(b.cols / 2, b.rows / 2), 0, 0, cv::INTER_AREA);
    Search s;
    std::vector<cv::Mat> costs;
    bestOffset(a2, b2, cv::Mat(), (range + 1) / 2, 5, s, costs);
    cv::Mat coarseFloat(a2.size(), CV_32F), coarseUnsure(a2.size(), CV_8U);
    for (int r = 0; r < a2.rows; ++r) {
        const float *best = s.best.ptr<float>(r), *second = s.second.ptr<float>(r), *still = s.still.ptr<float>(r);
        const int *offset = s.offset.ptr<int>(r);
        float *out = coarseFloat.ptr<float>(r);
        uint8_t *u = coarseUnsure.ptr<uint8_t>(r);
        for (int x = 0; x < a2.cols; ++x) {
            const bool zero = stillIsAsGood(still[x], best[x]);
            out[x] = zero ? 0.0f : static_cast<float>(offset[x]);
            u[x] = !zero && !unique(second[x], best[x]) ? 1 : 0;
        }
    }
    cv::medianBlur(coarseFloat, coarseFloat, 3);
    cv::resize(coarseFloat, coarseFloat, a.size(), 0, 0, cv::INTER_NEAREST);
    cv::resize(coarseUnsure, unsure, a.size(), 0, 0, cv::INTER_NEAREST);
    cv::Mat shift;
    coarseFloat.convertTo(shift, CV_32S, 2.0);
    bestOffset(a, b, shift, 2, 7, s, costs);
    flow.create(a.size(), CV_32FC2);
    for (int r = 0; r < a.rows; ++r) {
        const float *bc = s.best.ptr<float>(r), *lo = s.lower.ptr<float>(r), *hi = s.upper.ptr<float>(r);
        const float *still = s.still.ptr<float>(r);
        const int *sh = shift.ptr<int>(r), *o = s.offset.ptr<int>(r);
        cv::Vec2f *out = flow.ptr<cv::Vec2f>(r);
        for (int x = 0; x < a.cols; ++x) {
            if (stillIsAsGood(still[x], bc[x])) {
                out[x] = cv::Vec2f(0.0f, 0.0f);
                continue;
            }
            float part = 0;
            const float curve = lo[x] - 2 * bc[x] + hi[x];
            if (lo[x] < 1e29f && hi[x] < 1e29f && curve > 0)
                part = std::clamp(0.5f * (lo[x] - hi[x]) / curve, -0.5f, 0.5f);
            out[x] = cv::Vec2f(static_cast<float>(sh[x] + o[x]) + part, 0.0f);
        }
    }
    cv::medianBlur(flow, flow, 5);
}

// 1 where the flow from picture k to the other can be trusted: both see it, there is texture,
// it is of parallax's size and the other's flow takes the pixel back where it came from.
cv::Mat trusted(const FlowBand &band, int k)
{
    const cv::Mat &f = band.flowNow[k], &other = band.flowNow[1 - k];
    cv::Mat to(f.size(), CV_32FC2), back;
    for (int r = 0; r < f.rows; ++r) {
        const cv::Vec2f *v = f.ptr<cv::Vec2f>(r);
        cv::Vec2f *m = to.ptr<cv::Vec2f>(r);
        for (int c = 0; c < f.cols; ++c)
            m[c] = cv::Vec2f(c + v[c][0], r + v[c][1]);
    }
    cv::remap(other, back, to, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(1e4, 1e4));
    cv::Mat gx, gy, texture;
    cv::Sobel(band.measured[k], gx, CV_32F, 1, 0, 3, 0.125);
    cv::Sobel(band.measured[k], gy, CV_32F, 0, 1, 3, 0.125);
    texture = cv::abs(gx) + cv::abs(gy);
    cv::blur(texture, texture, cv::Size(5, 5));
    const float most = static_cast<float>(band.searchRange);
    cv::Mat ok(f.size(), CV_32FC1);
    for (int r = 0; r < f.rows; ++r) {
        const cv::Vec2f *v = f.ptr<cv::Vec2f>(r), *b = back.ptr<cv::Vec2f>(r);
        const float *tex = texture.ptr<float>(r);
        const uint8_t *seen = band.seen.ptr<uint8_t>(r), *unsure = band.unsure[k].ptr<uint8_t>(r);
        float *out = ok.ptr<float>(r);
        for (int c = 0; c < f.cols; ++c) {
            const float ex = v[c][0] + b[c][0], ey = v[c][1] + b[c][1];
            out[c] = seen[c] && !unsure[c] && tex[c] >= kLeastTexture && ex * ex + ey * ey <= kMostDisagreement * kMostDisagreement &&
                             v[c][0] * v[c][0] + v[c][1] * v[c][1] <= most * most
                         ? 1.0f
                         : 0.0f;
        }
    }
    return ok;
}

// The flow from picture k where it is trusted, and elsewhere the trusted flow around; need is
// where it moves enough to matter, by how much was trusted around.
void filledFlow(const FlowBand &band, int k, cv::Mat &filled, cv::Mat &need)
{
    const cv::Mat ok = trusted(band, k);
    cv::Mat weighted, support, okPair;
    const cv::Size around(7, 7);
    cv::merge(std::vector<cv::Mat>{ok, ok}, okPair);
    cv::multiply(band.flowNow[k], okPair, weighted);
    cv::blur(weighted, weighted, around, cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::blur(ok, support, around, cv::Point(-1, -1), cv::BORDER_REPLICATE);
    filled.create(ok.size(), CV_32FC2);
    need.create(ok.size(), CV_32FC1);
    for (int r = 0; r < ok.rows; ++r) {
        const cv::Vec2f *w = weighted.ptr<cv::Vec2f>(r);
        const float *s = support.ptr<float>(r);
        cv::Vec2f *out = filled.ptr<cv::Vec2f>(r);
        float *n = need.ptr<float>(r);
        for (int c = 0; c < ok.cols; ++c) {
            out[c] = s[c] > 0.02f ? w[c] / s[c] : cv::Vec2f(0, 0);
            const bool moves = out[c][0] * out[c][0] + out[c][1] * out[c][1] >= kLeastFlow * kLeastFlow;
            n[c] = moves ? std::min(1.0f, s[c] / kLeastSupport) : 0.0f;
        }
    }
}

// Moves what is held towards what is new, per pixel, only where the two differ by step or more
// (all the way from cut on): a still scene keeps what it has, exactly.
template <int N>
void follow(const cv::Mat &now, cv::Mat &held, float step, float cut)
{
    using Pixel = cv::Vec<float, N>;
    for (int r = 0; r < now.rows; ++r) {
        const Pixel *n = now.ptr<Pixel>(r);
        Pixel *h = held.ptr<Pixel>(r);
        for (int c = 0; c < now.cols; ++c) {
            float most = 0;
            for (int k = 0; k < N; ++k)
                most = std::max(most, std::fabs(n[c][k] - h[c][k]));
            if (most >= cut)
                h[c] = n[c];
            else if (most >= step)
                h[c] += kFollowShare * (n[c] - h[c]);
        }
    }
}

// Carries camera k's held flow forward by its move, so that each pixel of the made picture knows
// which flow brought it there: a backward look-up of the flow at the pixel itself would take the
// background's where a near thing moves over it, and narrow the thing.
void carry(FlowBand &band, int k)
{
    const cv::Mat &flow = band.held[k];
    cv::Mat &to = band.carried[k], &landed = band.landed[k];
    to.create(flow.size(), CV_32FC2);
    to.setTo(cv::Scalar(0, 0));
    landed.create(flow.size(), CV_32FC1);
    landed.setTo(0);
    cv::Mat nearness(flow.size(), CV_32FC1, cv::Scalar(-1e30f));
    // A sees a near thing to the right of where B does: the nearer, the more the flow from A points
    // left and the flow from B right.
    const float towardsNear = k == 0 ? -1.0f : 1.0f;
    for (int r = 0; r < flow.rows; ++r) {
        const cv::Vec2f *f = flow.ptr<cv::Vec2f>(r);
        for (int c = 0; c < flow.cols; ++c) {
            const cv::Vec2f m = band.move[k].at<cv::Vec2f>(r, c);
            const float x = c + m[0] * f[c][0], y = r + m[1] * f[c][0];
            const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::lround(y));
            if (y0 < 0 || y0 >= flow.rows)
                continue;
            const float near = towardsNear * f[c][0];
            for (int xi = x0; xi <= x0 + 1; ++xi) {
                if (xi < 0 || xi >= flow.cols || near <= nearness.at<float>(y0, xi))
                    continue;
                nearness.at<float>(y0, xi) = near;
                to.at<cv::Vec2f>(y0, xi) = f[c];
                landed.at<float>(y0, xi) = 1.0f;
            }
        }
    }
    cv::blur(landed, landed, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE);
}

}  // namespace

void sampleFlowBand(FlowBand &band, const FlowPlanes &planes)
{
    for (int k = 0; k < 2; ++k) {
        pictureOf(band, k, planes);
        // Made here, before the pieces of the search fill it at the same time.
        band.flowNow[k].create(band.measured[k].size(), CV_32FC2);
        band.unsure[k].create(band.measured[k].size(), CV_8UC1);
    }
}

void searchFlowBand(FlowBand &band, int k, int piece)
{
    const cv::Mat &mine = band.measured[k], &other = band.measured[1 - k];
    // Rows of the piece, even (the coarse search halves them), with a margin beyond the reach of
    // the search's windows and filters, so that the pieces give what one search of all would.
    constexpr int kMargin = 16;
    const int per = ((mine.rows + kFlowPieces - 1) / kFlowPieces + 1) / 2 * 2;
    const int first = std::min(mine.rows, piece * per), last = std::min(mine.rows, first + per);
    if (first >= last)
        return;
    const int from = std::max(0, first - kMargin), to = std::min(mine.rows, last + kMargin);
    cv::Mat flow, unsure;
    searchAlongRows(mine.rowRange(from, to), other.rowRange(from, to), band.searchRange, flow, unsure);
    flow.rowRange(first - from, last - from).copyTo(band.flowNow[k].rowRange(first, last));
    unsure.rowRange(first - from, last - from).copyTo(band.unsure[k].rowRange(first, last));
}

void holdFlowBand(FlowBand &band)
{
    cv::Mat filled[2], need[2], blendNow;
    for (int k = 0; k < 2; ++k)
        filledFlow(band, k, filled[k], need[k]);
    // Where either camera's picture must move; a little beyond, so that the flow-made picture
    // covers a near thing's edge, and smooth, so that it passes into the plain blend unseen.
    cv::max(need[0], need[1], blendNow);
    // A patch of moving flow smaller than a near thing is a false match (a repeating pattern, a
    // smooth ramp): opened away, so that the plain blend stays there.
    cv::morphologyEx(blendNow, blendNow, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(kLeastPatch, kLeastPatch)));
    cv::dilate(blendNow, blendNow, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    cv::blur(blendNow, blendNow, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    for (int r = 0; r < blendNow.rows; ++r) {
        const uint8_t *seen = band.seen.ptr<uint8_t>(r);
        float *blend = blendNow.ptr<float>(r);
        for (int c = 0; c < blendNow.cols; ++c)
            if (!seen[c])
                blend[c] = 0.0f;
    }
    if (!band.holding) {
        filled[0].copyTo(band.held[0]);
        filled[1].copyTo(band.held[1]);
        blendNow.copyTo(band.blend);
        band.holding = true;
    } else {
        follow<2>(filled[0], band.held[0], kHoldStep, kCutStep);
        follow<2>(filled[1], band.held[1], kHoldStep, kCutStep);
        follow<1>(blendNow, band.blend, kBlendStep, 0.5f);
        // What is no longer needed at all goes, so that the plain blend comes back whole.
        for (int r = 0; r < blendNow.rows; ++r) {
            const float *n = blendNow.ptr<float>(r);
            float *h = band.blend.ptr<float>(r);
            for (int c = 0; c < blendNow.cols; ++c)
                if (n[c] == 0.0f && h[c] < kBlendStep)
                    h[c] = 0.0f;
        }
    }
    carry(band, 0);
    carry(band, 1);
    band.rowBlend.assign(static_cast<size_t>(band.blend.rows), 0.0f);
    for (int r = 0; r < band.blend.rows; ++r) {
        const float *b = band.blend.ptr<float>(r);
        band.rowBlend[static_cast<size_t>(r)] = *std::max_element(b, b + band.blend.cols);
    }
}

}  // namespace orvalis
