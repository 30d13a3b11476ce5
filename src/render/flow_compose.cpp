#include "render/flow_compose.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvalis {
namespace {

// Bilinear value of a 2-channel map at (x, y), clamped to its edges; kUnseen where a corner is.
cv::Vec2f positionAt(const cv::Mat &map, float x, float y)
{
    x = std::clamp(x, 0.0f, static_cast<float>(map.cols - 1));
    y = std::clamp(y, 0.0f, static_cast<float>(map.rows - 1));
    const int x0 = std::min(static_cast<int>(x), std::max(map.cols - 2, 0));
    const int y0 = std::min(static_cast<int>(y), std::max(map.rows - 2, 0));
    const int x1 = std::min(x0 + 1, map.cols - 1), y1 = std::min(y0 + 1, map.rows - 1);
    const float fx = x - x0, fy = y - y0;
    const cv::Vec2f *r0 = map.ptr<cv::Vec2f>(y0), *r1 = map.ptr<cv::Vec2f>(y1);
    const cv::Vec2f a = r0[x0], b = r0[x1], c = r1[x0], d = r1[x1];
    if (a[0] == kUnseen || b[0] == kUnseen || c[0] == kUnseen || d[0] == kUnseen)
        return cv::Vec2f(kUnseen, kUnseen);
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

// The tile's positions in each camera's luma plane and how much of the made picture each pixel
// takes, on the measured grid: made columns with one measured pixel to spare on each side, and
// measured rows mr0 - 1 .. mr1 + 1.
struct CoarseTile {
    cv::Mat position[2];  // CV_32FC2, luma pixels
    cv::Mat mix;          // CV_32FC1
    cv::Mat landed[2];    // CV_32FC1: the camera sees what the centre does here
    int first = 0, last = -1;  // the columns in which some pixel takes the made picture
};

CoarseTile coarseTile(const FlowBand &band, int mr0, int mr1)
{
    const int rows = mr1 - mr0 + 3, m0 = band.made / kFlowScale - 1, columns = band.madeColumns / kFlowScale + 2;
    CoarseTile tile;
    for (auto &p : tile.position)
        p.create(rows, columns, CV_32FC2);
    tile.mix.create(rows, columns, CV_32FC1);
    for (auto &l : tile.landed)
        l.create(rows, columns, CV_32FC1);
    for (int r = 0; r < rows; ++r) {
        const int mr = std::clamp(mr0 - 1 + r, 0, band.blend.rows - 1);
        const float y = mr * kFlowScale + 0.5f * (kFlowScale - 1);  // the measured pixel's centre, band pixels
        const float *blend = band.blend.ptr<float>(mr);
        float *mix = tile.mix.ptr<float>(r);
        cv::Vec2f *pa = tile.position[0].ptr<cv::Vec2f>(r), *pb = tile.position[1].ptr<cv::Vec2f>(r);
        float *landed[2] = {tile.landed[0].ptr<float>(r), tile.landed[1].ptr<float>(r)};
        for (int c = 0; c < columns; ++c) {
            const int mc = std::clamp(m0 + c, 0, band.blend.cols - 1);
            const float x = mc * kFlowScale + 0.5f * (kFlowScale - 1);
            const int made = std::clamp(mc * kFlowScale + kFlowScale / 2 - band.made, 0, band.madeColumns - 1);
            const float t = (made + 0.5f) / band.madeColumns;
            // Faded out at the made band's edges, where it meets the plain blend.
            mix[c] = blend[mc] * std::min(1.0f, 4.0f * std::min(t, 1.0f - t));
            if (mix[c] > 0.0f) {
                tile.first = tile.last < 0 ? c : std::min(tile.first, c);
                tile.last = std::max(tile.last, c);
            }
            // Each camera is taken from where its own flow, carried here, says the thing drawn
            // here lies in its remapped picture.
            cv::Vec2f *to[2] = {&pa[c], &pb[c]};
            for (int k = 0; k < 2; ++k) {
                const float f = band.carried[k].at<cv::Vec2f>(mr, mc)[0] * static_cast<float>(kFlowScale);
                const cv::Vec2f m = band.move[k].at<cv::Vec2f>(mr, mc);
                *to[k] = positionAt(band.lumaMap[k], x - m[0] * f, y - m[1] * f);
            }
            landed[0][c] = band.landed[0].at<float>(mr, mc);
            landed[1][c] = band.landed[1].at<float>(mr, mc);
        }
    }
    return tile;
}

// Columns from .. to of a row of the made picture mixed into out (from's place): each camera's
// pixels by B's weight, the result by the made picture's share.
template <int Channels>
void mixRun(const float *weight, const float *share, const uint8_t *pa, const uint8_t *pb, int from, int to,
            uint8_t *out)
{
    for (int m = from; m < to; ++m) {
        const float w = weight[m], part = share[m];
        for (int k = 0; k < Channels; ++k) {
            const int i = m * Channels + k, o = (m - from) * Channels + k;
            const float value = (1 - w) * pa[i] + w * pb[i];
            out[o] = static_cast<uint8_t>(part * value + (1 - part) * out[o] + 0.5f);
        }
    }
}

// One plane of the tile, from the coarse tile enlarged by the plane's pixels per measured one,
// over the columns where some pixel takes the made picture.
void composePlane(const FlowBand &band, const CoarseTile &coarse, const cv::Mat source[2], int channels, int scale,
                  int first, int count, uint8_t *plane, size_t stride, int wrap)
{
    const int per = kFlowScale / scale;  // plane pixels per measured pixel
    // One coarse column to spare each side of those taking part: the enlarged picture meets it.
    const int c0 = std::max(0, coarse.first - 1), c1 = std::min(coarse.mix.cols - 1, coarse.last + 1);
    const cv::Range columns(c0, c1 + 1);
    cv::Mat fine[2], mix, landed[2];
    const cv::Size size((c1 - c0 + 1) * per, coarse.mix.rows * per);
    for (int k = 0; k < 2; ++k) {
        cv::resize(coarse.position[k].colRange(columns), fine[k], size, 0, 0, cv::INTER_LINEAR);
        if (scale == 2)
            fine[k].convertTo(fine[k], CV_32FC2, 0.5, -0.25);  // luma pixels to chroma ones
        cv::resize(coarse.landed[k].colRange(columns), landed[k], size, 0, 0, cv::INTER_LINEAR);
    }
    cv::resize(coarse.mix.colRange(columns), mix, size, 0, 0, cv::INTER_LINEAR);
    // The enlarged tile starts one measured pixel above the tile; coarse column 0 lies one
    // measured pixel left of the made band.
    const int top = first - ((first / per) - 1) * per;
    const int madeWidth = band.madeColumns / scale;
    const int left = std::max(0, per - c0 * per), right = std::min(size.width, madeWidth + per - c0 * per);
    if (right <= left)
        return;
    const int firstMade = c0 * per + left - per;  // the made band's plane column of enlarged column left
    const cv::Rect inside(left, top, right - left, count);
    cv::Mat picture[2];
    const cv::Scalar border = channels == 1 ? cv::Scalar(16) : cv::Scalar(128, 128);
    for (int k = 0; k < 2; ++k)
        cv::remap(source[k], picture[k], fine[k](inside), cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, border);
    const float *weightB = band.weightB.ptr<float>(0);
    int column0 = ((band.firstColumn + band.made) / scale + firstMade) % wrap;
    column0 += column0 < 0 ? wrap : 0;
    // The tile's columns lie in at most two runs of the plane: before and after its wrap.
    const int firstRun = std::min(inside.width, wrap - column0);
    std::vector<float> weight(static_cast<size_t>(inside.width)), share(static_cast<size_t>(inside.width));
    for (int r = 0; r < count; ++r) {
        const uint8_t *pa = picture[0].ptr<uint8_t>(r), *pb = picture[1].ptr<uint8_t>(r);
        const float *mixed = mix.ptr<float>(top + r) + left;
        const float *landedA = landed[0].ptr<float>(top + r) + left, *landedB = landed[1].ptr<float>(top + r) + left;
        uint8_t *line = plane + static_cast<size_t>(band.firstRow / scale + first + r) * stride;
        for (int m = 0; m < inside.width; ++m) {
            // Where one camera sees nothing of what the centre does, the other one alone.
            const float wB = weightB[(firstMade + m) * scale];
            const float a = (1 - wB) * landedA[m], b = wB * landedB[m];
            weight[static_cast<size_t>(m)] = a + b > 1e-3f ? b / (a + b) : wB;
            share[static_cast<size_t>(m)] = std::max(mixed[m], 0.0f);  // 0 leaves the plain blend's pixel as it is
        }
        const auto run = channels == 1 ? mixRun<1> : mixRun<2>;
        run(weight.data(), share.data(), pa, pb, 0, firstRun, line + static_cast<size_t>(column0) * channels);
        run(weight.data(), share.data(), pa, pb, firstRun, inside.width, line);
    }
}

}  // namespace

void composeFlowTile(const FlowBand &band, const FlowPlanes &planes, int first, uint8_t *out, int width, int height)
{
    const int count = std::min(kFlowTileRows, band.rows - first);
    if (count <= 0 || band.rowBlend.empty())
        return;
    const int mr0 = first / kFlowScale, mr1 = (first + count) / kFlowScale - 1;
    // Nothing to make where the blend is 0 in the measured rows this tile reads.
    float most = 0;
    for (int r = std::max(0, mr0 - 1); r <= std::min(static_cast<int>(band.rowBlend.size()) - 1, mr1 + 1); ++r)
        most = std::max(most, band.rowBlend[static_cast<size_t>(r)]);
    if (most <= 0.0f)
        return;
    const CoarseTile coarse = coarseTile(band, mr0, mr1);
    if (coarse.last < 0)
        return;
    const int camera[2] = {band.cameraA, band.cameraB};
    cv::Mat luma[2], chroma[2];
    for (int k = 0; k < 2; ++k) {
        const int i = camera[k], w = planes.width[i], h = planes.height[i];
        luma[k] = cv::Mat(h, w, CV_8UC1, const_cast<uint8_t *>(planes.luma[i]), static_cast<size_t>(planes.lumaStride[i]));
        chroma[k] = cv::Mat(h / 2, w / 2, CV_8UC2, const_cast<uint8_t *>(planes.chroma[i]),
                            static_cast<size_t>(planes.chromaStride[i]));
    }
    composePlane(band, coarse, luma, 1, 1, first, count, out, static_cast<size_t>(width), width);
    composePlane(band, coarse, chroma, 2, 2, first / 2, count / 2, out + static_cast<size_t>(width) * height,
                 static_cast<size_t>(width), width / 2);
}

}  // namespace orvalis
