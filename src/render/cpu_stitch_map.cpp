#include "render/cpu_stitch_map.h"

#include "OrvalisEngine.h"
#include "geometry/lens.h"
#include "render/band_weight.h"
#include "render/resampling_kernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <climits>
#include <memory>
#include <mutex>
#include <new>

namespace orvalis {

namespace {

struct Viewport {
    int x0, y0, w, h, view;
};

// The viewports of a layout and the view each shows, as renderCamera sets them.
std::vector<Viewport> viewportsOf(int32_t layout, int W, int H, float verticalScale)
{
    switch (layout) {
    case LAYOUT_MONO:
        return {{0, 0, W, H, 0}};
    case LAYOUT_SIDE_BY_SIDE:
        return {{0, 0, W / 2, H, 1}, {W / 2, 0, W / 2, H, 2}};
    case LAYOUT_TOP_BOTTOM: {
        const bool mirrored = verticalScale == -1.0f;
        return {{0, 0, W, H / 2, mirrored ? 2 : 1}, {0, H / 2, W, H / 2, mirrored ? 1 : 2}};
    }
    case LAYOUT_VIEW1:
        return {{0, 0, W, H, 1}};
    case LAYOUT_VIEW2:
        return {{0, 0, W, H, 2}};
    default:
        return {};
    }
}

// The remap table read as the extended remap pass reads it: bilinear between texel centres,
// clamped at the edges; of a cropped camera's table only the texels it sees take part, and the
// share of the four they hold is how much the camera sees there (*seen, 1 for a camera without a
// crop), so its crop edge fades over one texel as in the GL render. Writes the source position as
// fractions of the frame; false where none of the four is seen, which adds nothing.
bool sampleTable(const uint32_t *table, bool cropped, double u, double v, double *x, double *y, double *seen)
{
    const double s = std::clamp(u * kRemapSize - 0.5, 0.0, kRemapSize - 1.0);
    const double t = std::clamp(v * kRemapSize - 0.5, 0.0, kRemapSize - 1.0);
    const int j0 = static_cast<int>(s), i0 = static_cast<int>(t);
    const int j1 = std::min(j0 + 1, kRemapSize - 1), i1 = std::min(i0 + 1, kRemapSize - 1);
    const double fs = s - j0, ft = t - i0;
    const uint32_t words[4] = {table[static_cast<size_t>(i0) * kRemapSize + j0],
                               table[static_cast<size_t>(i0) * kRemapSize + j1],
                               table[static_cast<size_t>(i1) * kRemapSize + j0],
                               table[static_cast<size_t>(i1) * kRemapSize + j1]};
    double weights[4] = {(1 - ft) * (1 - fs), (1 - ft) * fs, ft * (1 - fs), ft * fs};
    double total = 0, sx = 0, sy = 0;
    for (int k = 0; k < 4; ++k) {
        if (cropped && words[k] == kHiddenTexel)
            weights[k] = 0;
        total += weights[k];
        sx += weights[k] * (words[k] >> 16);
        sy += weights[k] * (words[k] & 0xFFFF);
    }
    if (total < 1e-4)
        return false;
    // The table truncates positions to 16 bits; half a unit puts them back at the middle of that
    // step, as the GL render's remap pass reads them.
    *x = (sx / total + 0.5) / 65535.0;
    *y = (sy / total + 0.5) / 65535.0;
    *seen = cropped ? total : 1.0;
    return true;
}

struct Share {
    int camera;
    double weight;
    double x, y;  // source position, fractions of the frame
};

// A row's further taps as runs: a tap for the pixel right of the last one extends the run.
struct RowExtras {
    std::vector<CpuRun> runs;
    std::vector<CpuTap> taps;
    void add(uint32_t column, const CpuTap &tap)
    {
        if (runs.empty() || runs.back().column + runs.back().count != column)
            runs.push_back({column, 0, static_cast<uint32_t>(taps.size())});
        ++runs.back().count;
        taps.push_back(tap);
    }
};

struct PlaneSetup {
    int scale;        // output pixels per plane pixel along each side: 1 luma, 2 chroma
    int sampleBytes;  // bytes per plane pixel: 1 luma, 2 chroma (U, V)
};

class MapBuilder {
public:
    MapBuilder(const Camera *rig, int count, const std::vector<CpuFrameShape> &frames, int W, int H,
               const std::vector<Viewport> &viewports, float verticalScale,
               const std::vector<std::unique_ptr<uint32_t[]>> &tables)
        : rig_(rig), count_(count), frames_(frames), W_(W), H_(H), viewports_(viewports),
          verticalScale_(verticalScale), tables_(tables)
    {
        for (int c = 0; c < count; ++c)
            gapFill_ = gapFill_ || hidesTexels(rig[c]);
    }

    // What a plane's columns see, once per plane: per viewport and column, every camera strip
    // that covers the column's longitude, with its weight and its u in the camera's grid.
    struct ColumnShare {
        int camera;
        double weight, u;
    };
    struct PlaneColumns {
        std::vector<std::vector<ColumnShare>> shares;  // [viewport * columns + column]
        std::vector<double> longitudes;                // [viewport * columns + column]
        int columns = 0;
    };
    PlaneColumns columnsOf(const PlaneSetup &plane, int columns) const
    {
        PlaneColumns table;
        table.columns = columns;
        table.shares.resize(viewports_.size() * static_cast<size_t>(columns));
        table.longitudes.resize(viewports_.size() * static_cast<size_t>(columns));
        for (size_t v = 0; v < viewports_.size(); ++v) {
            const Viewport &vp = viewports_[v];
            for (int col = 0; col < columns; ++col) {
                const double xfb = (col + 0.5) * plane.scale;
                if (!(xfb >= vp.x0 && xfb < vp.x0 + vp.w))
                    continue;
                const double longitude = (2 * (xfb - vp.x0) / vp.w - 1) * pi;
                table.longitudes[v * columns + col] = longitude;
                auto &list = table.shares[v * columns + col];
                for (int c = 0; c < count_; ++c) {
                    const Camera &cam = rig_[c];
                    if (!(cam.lonSpan > 0))
                        continue;
                    const double base = std::remainder(longitude - cam.yaw, 2 * pi);
                    for (int turn = -1; turn <= 1; ++turn) {
                        const double theta = base + turn * 2 * pi;
                        const double w = viewWeight(cam, vp.view, theta);
                        if (w > 0)
                            list.push_back({c, w, theta / cam.lonSpan + 0.5});
                    }
                }
            }
        }
        return table;
    }

    // The cameras that draw at column col of a plane row whose centre lies ym pixels from the
    // picture's top, with the source positions their tables give.
    int sharesAt(const PlaneColumns &columns, int col, double ym, Share *shares, int capacity) const
    {
        const double yfb = H_ - ym;  // the framebuffer's first row is the picture's bottom
        int found = 0;
        for (size_t v = 0; v < viewports_.size(); ++v) {
            const Viewport &vp = viewports_[v];
            if (!(yfb >= vp.y0 && yfb < vp.y0 + vp.h))
                continue;
            const double latitude = -(2 * (yfb - vp.y0) / vp.h - 1) * pi / (2 * static_cast<double>(verticalScale_));
            const int first = found;
            for (const ColumnShare &cs : columns.shares[v * columns.columns + col]) {
                if (found >= capacity)
                    break;
                const Camera &cam = rig_[cs.camera];
                const double span = cam.latMax - cam.latMin;
                if (!(span != 0) || !(latitude >= std::min(cam.latMin, cam.latMax)) ||
                    !(latitude < std::max(cam.latMin, cam.latMax)))
                    continue;
                Share share{cs.camera, cs.weight, 0, 0};
                double seen = 1;
                if (sampleTable(tables_[cs.camera].get(), hidesTexels(cam), cs.u,
                                (latitude - cam.latMin) / span, &share.x, &share.y, &seen)) {
                    share.weight *= seen;
                    shares[found++] = share;
                }
            }
            if (gapFill_)
                found = fillGap(columns.longitudes[v * columns.columns + col], latitude, shares, first, found, capacity);
        }
        return found;
    }

    // GAP FILL, as the GL render's fill layer (gap_fill.h): the weight the blend lacks where a
    // cropped camera is hidden comes from the cameras that see the direction in their grids, each
    // under the ones before (the first gives as much as it sees, the next of what is left, ...).
    int fillGap(double longitude, double latitude, Share *shares, int first, int found, int capacity) const
    {
        double total = 0;
        for (int i = first; i < found; ++i)
            total += shares[i].weight;
        double lacking = 1.0 - total;
        for (int c = 0; c < count_ && lacking > 1e-3 && found < capacity; ++c) {
            const Camera &cam = rig_[c];
            const double span = cam.latMax - cam.latMin;
            if (!(span != 0) || !(latitude >= std::min(cam.latMin, cam.latMax)) ||
                !(latitude < std::max(cam.latMin, cam.latMax)) || !(cam.lonSpan > 0))
                continue;
            const double theta = std::remainder(longitude - cam.yaw, 2 * pi);
            Share share{c, 0, 0, 0};
            double seen = 1;
            if (std::fabs(theta) <= cam.lonSpan / 2 &&
                sampleTable(tables_[c].get(), hidesTexels(cam), theta / cam.lonSpan + 0.5,
                            (latitude - cam.latMin) / span, &share.x, &share.y, &seen)) {
                share.weight = lacking * seen;
                lacking -= share.weight;
                shares[found++] = share;
            }
        }
        return found;
    }

    // Turns one share into a tap on the camera's plane.
    CpuTap tapOf(const Share &share, const PlaneSetup &plane, uint16_t weight) const
    {
        const double x = share.x, y = share.y;
        const CpuFrameShape &frame = frames_[share.camera];
        const int pw = frame.width / plane.scale, ph = frame.height / plane.scale;
        const int stride = plane.scale == 1 ? frame.lumaStride : frame.chromaStride;
        // Texel centres sit at half pixels; positions past the edge read the edge (clamp to edge).
        const double sx = std::clamp(x * pw - 0.5, 0.0, pw - 1.0), sy = std::clamp(y * ph - 0.5, 0.0, ph - 1.0);
        const int ix = std::min(static_cast<int>(sx), pw - 2), iy = std::min(static_cast<int>(sy), ph - 2);
        CpuTap tap{};
        tap.fx = static_cast<uint8_t>((sx - ix) * 128 + 0.5);
        tap.fy = static_cast<uint8_t>((sy - iy) * 128 + 0.5);
        const bool inside = ix - 2 >= 0 && ix + 6 <= pw && iy - 2 >= 0 && iy + 4 <= ph;
        tap.weight = static_cast<uint16_t>(weight | (inside ? 0 : kCpuTapEdge));
        const uint32_t offset = static_cast<uint32_t>(iy) * static_cast<uint32_t>(stride) +
                                static_cast<uint32_t>(ix * plane.sampleBytes);
        tap.source = static_cast<uint32_t>(share.camera) << kCpuCameraShift | offset;
        return tap;
    }

    // One row of a plane: primary taps into the map, further taps as runs into row.
    void buildRow(const PlaneSetup &plane, const PlaneColumns &columns, CpuPlaneMap &map, int row,
                  RowExtras &extras) const
    {
        constexpr int capacity = 16;
        Share shares[capacity];
        const double ym = (row + 0.5) * plane.scale;
        for (int col = 0; col < map.width; ++col) {
            int found = sharesAt(columns, col, ym, shares, capacity);
            CpuTap &primary = map.primary[static_cast<size_t>(row) * map.width + col];
            primary = CpuTap{0, 0, 0, 0};
            if (found == 0)
                continue;
            std::sort(shares, shares + found, [](const Share &a, const Share &b) { return a.weight > b.weight; });
            // Weights in 1/256; where they add up to one, they do so exactly after rounding too.
            double total = 0;
            for (int i = 0; i < found; ++i)
                total += shares[i].weight;
            total = std::min(total, 2.0);
            int quantised[capacity];
            int sum = 0;
            for (int i = 0; i < found; ++i) {
                quantised[i] = static_cast<int>(std::lround(std::min(shares[i].weight, 2.0) * 256));
                sum += quantised[i];
            }
            if (std::fabs(total - 1.0) < 1e-3)
                quantised[0] += 256 - sum;
            primary = tapOf(shares[0], plane, static_cast<uint16_t>(std::clamp(quantised[0], 0, 512)));
            for (int i = 1; i < found; ++i)
                if (quantised[i] > 0)
                    extras.add(static_cast<uint32_t>(col),
                               tapOf(shares[i], plane, static_cast<uint16_t>(std::min(quantised[i], 512))));
        }
    }

private:
    const Camera *rig_;
    int count_;
    const std::vector<CpuFrameShape> &frames_;
    int W_, H_;
    const std::vector<Viewport> &viewports_;
    float verticalScale_;
    const std::vector<std::unique_ptr<uint32_t[]>> &tables_;
    bool gapFill_ = false;
};

bool buildPlane(const MapBuilder &builder, const PlaneSetup &plane, int width, int height, WorkerPool &pool,
                CpuPlaneMap &map)
{
    map.width = width;
    map.height = height;
    try {
        map.primary.assign(static_cast<size_t>(width) * height, CpuTap{});
        const auto columns = builder.columnsOf(plane, width);
        std::vector<RowExtras> rowExtras(static_cast<size_t>(height));
        pool.run(height, [&](int64_t begin, int64_t end) {
            for (int64_t r = begin; r < end; ++r)
                builder.buildRow(plane, columns, map, static_cast<int>(r), rowExtras[static_cast<size_t>(r)]);
        });
        map.extraTaps.clear();
        map.runs.clear();
        map.runRowStart.assign(static_cast<size_t>(height) + 1, 0);
        for (int r = 0; r < height; ++r) {
            map.runRowStart[r] = static_cast<uint32_t>(map.runs.size());
            const auto base = static_cast<uint32_t>(map.extraTaps.size());
            for (CpuRun run : rowExtras[r].runs) {
                run.firstTap += base;
                map.runs.push_back(run);
            }
            map.extraTaps.insert(map.extraTaps.end(), rowExtras[r].taps.begin(), rowExtras[r].taps.end());
            rowExtras[r] = RowExtras{};
        }
        map.runRowStart[height] = static_cast<uint32_t>(map.runs.size());
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// Grows reads[camera] by what each weighted tap of rows [begin, end) of plane may read, in luma
// pixels (a chroma tap addresses U, V pairs, each of a 2 x 2 block). Taps of no weight read
// nothing that counts.
void growReads(const CpuPlaneMap &plane, const std::vector<CpuFrameShape> &frames, bool chroma, int64_t begin,
               int64_t end, std::vector<PixelRect> &reads)
{
    // The widest kernel's taps of a sample at i + f lie at i - (taps / 2 - 1) .. i + taps / 2.
    constexpr int before = KernelTable::kMaxTaps / 2 - 1, after = KernelTable::kMaxTaps / 2;
    const int scale = chroma ? 2 : 1;
    auto grow = [&](const CpuTap &t) {
        if ((t.weight & kCpuWeightMask) == 0)
            return;
        const uint32_t camera = t.source >> kCpuCameraShift, offset = t.source & kCpuOffsetMask;
        const CpuFrameShape &f = frames[camera];
        const uint32_t stride = static_cast<uint32_t>(chroma ? f.chromaStride : f.lumaStride);
        const int iy = static_cast<int>(offset / stride), ix = static_cast<int>(offset % stride) / scale;
        PixelRect &r = reads[camera];
        r.left = std::min(r.left, scale * (ix - before));
        r.right = std::max(r.right, scale * (ix + after + 1));
        r.top = std::min(r.top, scale * (iy - before));
        r.bottom = std::max(r.bottom, scale * (iy + after + 1));
    };
    for (int64_t row = begin; row < end; ++row) {
        const CpuTap *taps = &plane.primary[static_cast<size_t>(row) * plane.width];
        for (int x = 0; x < plane.width; ++x)
            grow(taps[x]);
        for (uint32_t k = plane.runRowStart[row]; k < plane.runRowStart[row + 1]; ++k) {
            const CpuRun &run = plane.runs[k];
            for (uint32_t i = 0; i < run.count; ++i)
                grow(plane.extraTaps[run.firstTap + i]);
        }
    }
}

// map->reads from both planes' taps.
bool findReads(const std::vector<CpuFrameShape> &frames, WorkerPool &pool, CpuStitchMap *map)
{
    const PixelRect none{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    std::mutex merging;
    std::atomic<bool> failed{false};
    try {
        map->reads.assign(frames.size(), none);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (bool chroma : {false, true}) {
        const CpuPlaneMap &plane = chroma ? map->chroma : map->luma;
        pool.run(plane.height, [&](int64_t begin, int64_t end) {
            try {
                std::vector<PixelRect> local(frames.size(), none);
                growReads(plane, frames, chroma, begin, end, local);
                const std::lock_guard<std::mutex> lock(merging);
                for (size_t c = 0; c < local.size(); ++c) {
                    PixelRect &r = map->reads[c];
                    r = {std::min(r.left, local[c].left), std::min(r.top, local[c].top),
                         std::max(r.right, local[c].right), std::max(r.bottom, local[c].bottom)};
                }
            } catch (const std::bad_alloc &) {
                failed = true;
            }
        });
    }
    for (size_t c = 0; c < frames.size(); ++c) {
        PixelRect &r = map->reads[c];
        if (r.empty()) {
            r = PixelRect{0, 0, 0, 0};
            continue;
        }
        r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, frames[c].width),
             std::min(r.bottom, frames[c].height)};
    }
    return !failed;
}

}  // namespace

bool buildCpuStitchMap(const Camera *rig, int count, const std::vector<CpuFrameShape> &frames, int width,
                       int height, int32_t layout, float verticalScale, WorkerPool &pool,
                       const std::function<bool(int, uint32_t *)> &uploadedTable, CpuStitchMap *map)
{
    if (count < 0 || count > kCpuMaxCameras || static_cast<int>(frames.size()) != count || width < 2 ||
        height < 2 || width % 2 || height % 2)
        return false;
    for (const CpuFrameShape &f : frames) {
        // Bilinear taps need two pixels each way in both planes; offsets must fit their bits.
        if (f.width < 4 || f.height < 4 || f.lumaStride < f.width || f.chromaStride < f.width / 2 * 2 ||
            static_cast<uint64_t>(f.lumaStride) * f.height > kCpuOffsetMask ||
            static_cast<uint64_t>(f.chromaStride) * (f.height / 2) > kCpuOffsetMask)
            return false;
    }
    std::vector<std::unique_ptr<uint32_t[]>> tables(static_cast<size_t>(count));
    for (auto &table : tables) {
        table.reset(new (std::nothrow) uint32_t[static_cast<size_t>(kRemapSize) * kRemapSize]);
        if (!table)
            return false;
    }
    std::vector<int> missing;
    for (int c = 0; c < count; ++c)
        if (!uploadedTable || !uploadedTable(c, tables[static_cast<size_t>(c)].get()))
            missing.push_back(c);
    pool.run(static_cast<int64_t>(missing.size()), [&](int64_t begin, int64_t end) {
        for (int64_t k = begin; k < end; ++k)
            computeRemapTable(rig[missing[k]], tables[static_cast<size_t>(missing[k])].get());
    });
    const std::vector<Viewport> viewports = viewportsOf(layout, width, height, verticalScale);
    const MapBuilder builder(rig, count, frames, width, height, viewports, verticalScale, tables);
    return buildPlane(builder, {1, 1}, width, height, pool, map->luma) &&
           buildPlane(builder, {2, 2}, width / 2, height / 2, pool, map->chroma) && findReads(frames, pool, map);
}

}  // namespace orvalis
