#include "render/cpu_stitch.h"
#include "render/cpu_rotation.h"

#include "render/cpu_colour.h"
#include "render/cpu_kernel_sample.h"
#include "render/cpu_kernel_simd.h"
#include "render/cpu_prefilter.h"
#include "render/intermediate_size.h"
#include "render/cpu_stitch_simd.h"
#include "render/pixel_store.h"
#include "render/photometry_state.h"

#include "OrvalisEngine.h"
#include "geometry/remap_table_cache.h"
#include "geometry/lens.h"
#include "geometry/load_threads.h"
#include "render/camera_colours.h"
#include "render/cpu_renderer.h"
#include "render/flow_seams.h"

#include <GL/glew.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace orvalis {

namespace {

// What a map was built for; a change of any of it builds a new one.
struct MapKey {
    std::vector<uint8_t> rig;  // the bytes of every camera's geometry fields: a NaN seam still compares equal
    std::vector<CpuFrameShape> frames;
    int width = 0, height = 0;
    int32_t layout = 0;
    float verticalScale = 0;

    bool operator==(const MapKey &o) const
    {
        return rig == o.rig && width == o.width && height == o.height && layout == o.layout &&
               std::memcmp(&verticalScale, &o.verticalScale, sizeof verticalScale) == 0 &&
               frames.size() == o.frames.size() &&
               std::equal(frames.begin(), frames.end(), o.frames.begin(), [](const auto &a, const auto &b) {
                   return a.width == b.width && a.height == b.height && a.lumaStride == b.lumaStride &&
                          a.chromaStride == b.chromaStride;
               });
    }
};

// The doubles of a camera from yaw to nextGap, its crop and its position: its placement, lens,
// coverage, seams and what it sees.
void appendGeometry(const Camera &c, std::vector<uint8_t> &out)
{
    const double *first = &c.yaw;
    const double *last = &c.nextGap;
    const double crop[5] = {static_cast<double>(c.crop.shape), c.crop.left, c.crop.right, c.crop.top, c.crop.bottom};
    const auto *from = reinterpret_cast<const uint8_t *>(first);
    out.insert(out.end(), from, from + (last + 1 - first) * sizeof(double));
    const auto *cropBytes = reinterpret_cast<const uint8_t *>(crop);
    out.insert(out.end(), cropBytes, cropBytes + sizeof crop);
    // Where the lens sits and the distance at which the tables join the scene.
    const double place[5] = {c.position[0], c.position[1], c.position[2], c.seamInverseDistance[0],
                             c.seamInverseDistance[1]};
    out.insert(out.end(), reinterpret_cast<const uint8_t *>(place), reinterpret_cast<const uint8_t *>(place + 5));
    // The masks and the frame's other crops hide texels of the tables the map is made from.
    for (const Crop &other : c.sharedFrameCrops) {
        const double bounds[5] = {static_cast<double>(other.shape), other.left, other.right, other.top, other.bottom};
        out.insert(out.end(), reinterpret_cast<const uint8_t *>(bounds), reinterpret_cast<const uint8_t *>(bounds + 5));
    }
    for (const MaskPolygon &mask : c.masks) {
        const double kind = static_cast<double>(mask.kind);
        out.insert(out.end(), reinterpret_cast<const uint8_t *>(&kind), reinterpret_cast<const uint8_t *>(&kind + 1));
        for (size_t k = 0; k < mask.x.size(); ++k) {
            const double point[2] = {mask.x[k], mask.y[k]};
            out.insert(out.end(), reinterpret_cast<const uint8_t *>(point), reinterpret_cast<const uint8_t *>(point + 2));
        }
    }
}

// A camera's remap table as eng_load uploaded it, read back from its texture: what the GL render
// samples, and cheaper than computing it again. False without a current GL context.
bool readUploadedTable(int camera, uint32_t *words)
{
    // The table the load kept saves the read-back, and works on a thread without the context.
    if (takeRemapTable(camera, words))
        return true;
    if (!glGetString(GL_VERSION) || cameras[camera].remapTexture == 0)
        return false;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    const DefaultPixelStore pack(DefaultPixelStore::Pack);
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindTexture(GL_TEXTURE_2D, cameras[camera].remapTexture);
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    bool read = false;
    if (width == kRemapSize && height == kRemapSize) {
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, words);
        read = glGetError() == GL_NO_ERROR;
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return read;
}

struct CpuStitchState {
    WorkerPool pool;
    std::unique_ptr<CpuStitchMap> map;
    MapKey key;
    std::vector<uint8_t> corrected;  // the cameras' planes after their photometric correction, one block
    std::vector<uint8_t> reduced;    // the same halved where the output minifies them (cpu_prefilter.h)
    std::vector<std::unique_ptr<CpuColourTables>> tables;  // per camera, refilled each frame
    FlowSeams flowSeams;  // measured again with every new map
    bool flowSeamsMade = false;  // the bands of flowSeams set up for the map (only once flow seams are chosen)
    std::vector<uint8_t> unturned;   // the stitched picture before the output turn (output_rotation.h)
};

constexpr size_t kPadding = 64;  // gathers read a few bytes past a plane's last pixel

// Sizes a block of planes to total bytes (kept from frame to frame while the size holds); false,
// with the block let go, when there is no memory for it.
bool sizeBlock(std::vector<uint8_t> &block, size_t total)
{
    try {
        if (block.size() != total)
            block.assign(total, 0);
    } catch (const std::bad_alloc &) {
        block.clear();
        return false;
    }
    return true;
}

// The planes as one base and 32-bit offsets, when the processor can gather and they are close
// enough together for that; false leaves the plain loop to do all.
bool simdPlanes(const uint8_t *const *planes, const int *strides, int count, SimdPlanes *simd)
{
    if (!haveAvx2() || count < 1 || count > 8)
        return false;
    *simd = SimdPlanes{planes[0], {}, {}};
    for (int c = 0; c < count; ++c) {
        const std::ptrdiff_t delta = planes[c] - planes[0];
        // The kernels' taps start up to two rows and pixels before a tap's own.
        if (delta < static_cast<std::ptrdiff_t>(INT32_MIN) + 3 * strides[c] ||
            delta > static_cast<std::ptrdiff_t>(INT32_MAX) - kCpuOffsetMask - 4 * strides[c])
            return false;
        simd->deltas[c] = static_cast<int32_t>(delta);
        simd->strides[c] = strides[c];
    }
    return true;
}

// The vignetting that camera's photometry p asks for.
CpuVignette vignetteOf(const Camera &camera, const Photometry &p)
{
    CpuVignette v;
    v.active = p.vignette[0] != 1 || p.vignette[1] != 0 || p.vignette[2] != 0 || p.vignette[3] != 0;
    if (!v.active)
        return v;
    std::copy(p.vignette, p.vignette + 4, v.polynomial);
    v.offsetX = p.vignetteCentre[0];
    v.offsetY = p.vignetteCentre[1];
    v.width = camera.width;
    v.height = camera.height;
    v.exponent = -1.0 / (p.gamma > 0 ? p.gamma : 1.0);
    return v;
}

// Exposure, white balance and vignetting: the cameras whose colours change are corrected into one
// block (with the frames' strides, so the map's offsets hold), and planes are pointed there; all
// cameras go into the block then, so the planes stay close enough together to be gathered.
// Each camera's frame is corrected only where the map reads it (reads, per camera; whole frames
// when null): the lenses of a shared dual-fisheye frame each take their half. Frames too far
// apart in memory for the vector taps' 32-bit offsets are copied into the block too (gather).
bool correctFrames(const OrvalisFrame *frames, const std::vector<Photometry> &photometry,
                   const std::vector<PixelRect> *reads, const YuvColour &output, bool gather, CpuStitchState &s,
                   std::vector<const uint8_t *> &luma, std::vector<const uint8_t *> &chroma)
{
    const int n = static_cast<int>(photometry.size());
    std::vector<std::unique_ptr<CpuColourTables>> &tables = s.tables;
    tables.resize(static_cast<size_t>(n));
    std::vector<CpuVignette> vignettes(static_cast<size_t>(n));
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const Photometry &p = photometry[i];
        vignettes[i] = vignetteOf(cameras[i], p);
        // Under a curve response the falloff divides linear light, between the tables' halves.
        const bool throughLinear = p.emor && vignettes[i].active;
        if (throughLinear)
            vignettes[i].exponent = -1;
        if (!tables[i])
            tables[i].reset(new (std::nothrow) CpuColourTables);
        if (!tables[i])
            return false;
        // A camera coded otherwise than the output goes through the pass, which re-encodes it.
        tables[i]->coding = cpuYuvCodingOf(cameraColour(i), output);
        colourTablesOf(p, throughLinear, tables[i].get());
        any = any || changesColours(*tables[i], vignettes[i]);
    }
    if (!any && !gather)
        return true;
    std::vector<size_t> lumaAt(static_cast<size_t>(n)), chromaAt(static_cast<size_t>(n));
    size_t total = 0;
    for (int i = 0; i < n; ++i) {
        const OrvalisFrame &f = frames[i];
        lumaAt[i] = total;
        total += static_cast<size_t>(f.lumaStride) * f.height + kPadding;
        chromaAt[i] = total;
        total += static_cast<size_t>(f.chromaStride) * (f.height / 2) + kPadding;
    }
    if (!sizeBlock(s.corrected, total))
        return false;
    for (int i = 0; i < n; ++i) {
        const OrvalisFrame &f = frames[i];
        uint8_t *toLuma = s.corrected.data() + lumaAt[i], *toChroma = s.corrected.data() + chromaAt[i];
        // A camera left as it is is copied (over the same region), which the pass does for it.
        const PixelRect region = reads ? (*reads)[i] : PixelRect{};
        if (!correctColours(f, *tables[i], vignettes[i], toLuma, toChroma, s.pool, region))
            return false;
        luma[i] = toLuma;
        chroma[i] = toChroma;
    }
    return true;
}

// Every camera's planes into the reduced block: halved levels[i] times (a plain copy at level 0),
// so that all planes lie close together for the gathers. Points the planes there.
bool reduceFrames(const OrvalisFrame *frames, const std::vector<int> &levels, CpuStitchState &s,
                  std::vector<const uint8_t *> &luma, std::vector<const uint8_t *> &chroma, std::vector<int> &lumaStrides,
                  std::vector<int> &chromaStrides)
{
    const size_t n = levels.size();
    std::vector<size_t> at(n);
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        int rw = 0, rh = 0;
        reducedSize(frames[i].width, frames[i].height, levels[i], &rw, &rh);
        at[i] = total;
        total += static_cast<size_t>(rw) * rh * 3 / 2 + 2 * kPadding;
    }
    if (!sizeBlock(s.reduced, total))
        return false;
    for (size_t i = 0; i < n; ++i) {
        int rw = 0, rh = 0;
        reducedSize(frames[i].width, frames[i].height, levels[i], &rw, &rh);
        uint8_t *toLuma = s.reduced.data() + at[i];
        uint8_t *toChroma = toLuma + static_cast<size_t>(rw) * rh + kPadding;
        reduceFrame(luma[i], lumaStrides[i], chroma[i], chromaStrides[i], frames[i].width, frames[i].height, levels[i],
                    toLuma, toChroma, s.pool);
        luma[i] = toLuma;
        chroma[i] = toChroma;
        lumaStrides[i] = rw;
        chromaStrides[i] = rw;
    }
    return true;
}

inline int bilinear(const uint8_t *p, int next, int stride, int fx, int fy)
{
    const int top = p[0] * (128 - fx) + p[next] * fx;
    const int bottom = p[stride] * (128 - fx) + p[stride + next] * fx;
    return top * (128 - fy) + bottom * fy;  // 2^14 per level
}

// Weighted samples carry 2^14 per level times 2^8 per unit weight.
inline uint8_t toByte(int bias, int32_t sum)
{
    const int v = bias + ((sum + (1 << 21)) >> 22);
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A further tap added to a pixel's sum. Where more cameras overlap than the weights were made
// for, the sum can pass the range of int32: it saturates (to white or black) instead of wrapping.
inline int32_t addTap(int32_t acc, int32_t sum)
{
    const int64_t total = static_cast<int64_t>(acc) + sum;
    return static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

// Taps of n neighbouring pixels through a kernel wider than bilinear: eight at a time where simd
// is given, leaving the taps at a plane's edge, then those and the rest one by one.
template <int Bytes>
void applyKernelTaps(const CpuTap *__restrict taps, int n, const CpuPlanes &planes, const SimdPlanes *simd,
                     const KernelTable &table, int bias, TapMode mode, int32_t *__restrict acc,
                     uint8_t *__restrict out)
{
    const int vectorPixels = simd ? n / 8 * 8 : 0;
    if (vectorPixels > 0)
        applyKernelTapsVector(taps, vectorPixels, Bytes, *simd, table, bias, mode, acc, out);
    const int32_t biasLevel = bias << 14;
    for (int x = 0; x < n; ++x) {
        if (x < vectorPixels) {
            // Most groups of eight hold no tap at an edge: skipped at once.
            if (x % 8 == 0) {
                uint16_t any = 0;
                for (int k = 0; k < 8; ++k)
                    any |= taps[x + k].weight;
                if (!(any & kCpuTapEdge)) {
                    x += 7;
                    continue;
                }
            }
            if (!(taps[x].weight & kCpuTapEdge && taps[x].weight & kCpuWeightMask))
                continue;
        }
        int32_t values[Bytes];
        kernelSamples<Bytes>(taps[x], planes, table, values);
        for (int ch = 0; ch < Bytes; ++ch) {
            const int32_t sum = (values[ch] - biasLevel) * (taps[x].weight & kCpuWeightMask);
            if (mode == TapMode::Bytes)
                out[x * Bytes + ch] = toByte(bias, sum);
            else if (mode == TapMode::Store)
                acc[x * Bytes + ch] = sum;
            else
                acc[x * Bytes + ch] = addTap(acc[x * Bytes + ch], sum);
        }
    }
}

// What one plane's rows read: the planes, and the kernel when it is wider than bilinear.
struct RowSources {
    CpuPlanes planes;
    const SimdPlanes *simd;
    const KernelTable *kernel;  // null: bilinear
};

// Taps of n neighbouring pixels, eight at a time where simd is given, the rest one by one.
template <int Bytes>
void applyTaps(const CpuTap *__restrict taps, int n, const RowSources &sources, int bias, TapMode mode,
               int32_t *__restrict acc, uint8_t *__restrict out)
{
    if (sources.kernel) {
        applyKernelTaps<Bytes>(taps, n, sources.planes, sources.simd, *sources.kernel, bias, mode, acc, out);
        return;
    }
    const uint8_t *const *planes = sources.planes.planes;
    const int *strides = sources.planes.strides;
    const SimdPlanes *simd = sources.simd;
    const int vectorPixels = simd ? n / 8 * 8 : 0;
    if (vectorPixels > 0)
        applyTapsAvx2(taps, vectorPixels, Bytes, *simd, bias, mode, acc, out);
    const int32_t biasLevel = bias << 14;
    for (int x = vectorPixels; x < n; ++x) {
        const CpuTap t = taps[x];
        const uint32_t camera = t.source >> kCpuCameraShift;
        const uint8_t *p = planes[camera] + (t.source & kCpuOffsetMask);
        const int stride = strides[camera];
        for (int ch = 0; ch < Bytes; ++ch) {
            const int32_t sum =
                (bilinear(p + ch, Bytes, stride, t.fx, t.fy) - biasLevel) * (t.weight & kCpuWeightMask);
            if (mode == TapMode::Bytes)
                out[x * Bytes + ch] = toByte(bias, sum);
            else if (mode == TapMode::Store)
                acc[x * Bytes + ch] = sum;
            else
                acc[x * Bytes + ch] = addTap(acc[x * Bytes + ch], sum);
        }
    }
}

// One row: the primary taps, then the runs of further taps of the blend bands, then rounding
// into bytes. A row without further taps is written at once.
template <int Bytes>
void applyRow(const CpuPlaneMap &map, int row, const RowSources &sources, int bias, int32_t *__restrict acc,
              uint8_t *__restrict out)
{
    const CpuTap *taps = &map.primary[static_cast<size_t>(row) * map.width];
    const int width = map.width;
    const uint32_t firstRun = map.runRowStart[row], endRun = map.runRowStart[row + 1];
    if (firstRun == endRun) {
        applyTaps<Bytes>(taps, width, sources, bias, TapMode::Bytes, acc, out);
        return;
    }
    applyTaps<Bytes>(taps, width, sources, bias, TapMode::Store, acc, out);
    for (uint32_t r = firstRun; r < endRun; ++r) {
        const CpuRun &run = map.runs[r];
        applyTaps<Bytes>(&map.extraTaps[run.firstTap], static_cast<int>(run.count), sources, bias, TapMode::Add,
                         acc + run.column * Bytes, out);
    }
    for (int i = 0; i < width * Bytes; ++i)
        out[i] = toByte(bias, acc[i]);
}

}  // namespace

void applyCpuPlane(const CpuPlaneMap &map, const CpuPlanes &planes, int count, int sampleBytes, int bias,
                   Interpolation kernel, uint8_t *out, WorkerPool &pool)
{
    SimdPlanes gathered;
    RowSources sources{planes, nullptr, nullptr};
    // The half-size chroma of a Lanczos-3 stitch goes through Catmull-Rom: four rows of taps for
    // six, and the stitch measures no less sharp against the scene for it.
    if (kernel == Interpolation::Lanczos3 && sampleBytes == 2)
        kernel = Interpolation::Bicubic;
    if (kernel != Interpolation::Bilinear)
        sources.kernel = &kernelTable(kernel);
    if (simdPlanes(planes.planes, planes.strides, count, &gathered))
        sources.simd = &gathered;
    const size_t rowBytes = static_cast<size_t>(map.width) * sampleBytes;
    pool.run(map.height, [&](int64_t begin, int64_t end) {
        // Kept per thread, so that the frames after the first allocate nothing.
        thread_local std::vector<int32_t> acc;
        acc.resize(rowBytes);
        for (int64_t r = begin; r < end; ++r) {
            uint8_t *row = out + static_cast<size_t>(r) * rowBytes;
            if (sampleBytes == 1)
                applyRow<1>(map, static_cast<int>(r), sources, bias, acc.data(), row);
            else
                applyRow<2>(map, static_cast<int>(r), sources, bias, acc.data(), row);
        }
    });
}

namespace {

// One frame of the loaded rig into NV12 out of W x H; with mapOnly (out null), only the map for
// frames of these shapes, whose planes are not read.
int32_t renderFrame(CpuStitchState &s, const OrvalisFrame *frames, int W, int H, int32_t layout, float verticalScale,
                    uint8_t *out, bool mapOnly = false)
{
    const int n = cameraCount;
    if ((!out && !mapOnly) || (n > 0 && !frames) || W < 2 || H < 2 || W % 2 || H % 2)
        return 0;
    MapKey key;
    key.width = W;
    key.height = H;
    key.layout = layout;
    key.verticalScale = verticalScale;
    std::vector<const uint8_t *> luma(static_cast<size_t>(n)), chroma(static_cast<size_t>(n));
    std::vector<int> lumaStrides(static_cast<size_t>(n)), chromaStrides(static_cast<size_t>(n));
    std::vector<Photometry> photometry(static_cast<size_t>(n));
    int viewWidth = 0, viewHeight = 0;
    viewSizeOf(layout, W, H, &viewWidth, &viewHeight);
    std::vector<int> levels(static_cast<size_t>(n), 0);
    bool reducing = false;
    for (int i = 0; i < n; ++i) {
        const OrvalisFrame &f = frames[i];
        if (!mapOnly && (!f.luma || !f.chroma))
            return 0;
        appendGeometry(cameras[i], key.rig);
        photometry[i] = appliedPhotometry(cameras[i], i);
        levels[i] = f.width >= 4 && f.height >= 4 ? reductionLevel(cameras[i], f.width, viewWidth) : 0;
        reducing = reducing || levels[i] > 0;
    }
    for (int i = 0; i < n; ++i) {
        const OrvalisFrame &f = frames[i];
        if (reducing) {
            // The map addresses the reduced planes, which lie in one block, rows unpadded.
            int rw = 0, rh = 0;
            reducedSize(f.width, f.height, levels[i], &rw, &rh);
            key.frames.push_back({rw, rh, rw, rw});
        } else {
            key.frames.push_back({f.width, f.height, f.lumaStride, f.chromaStride});
        }
        luma[i] = f.luma;
        chroma[i] = f.chroma;
        lumaStrides[i] = f.lumaStride;
        chromaStrides[i] = f.chromaStride;
    }
    if (!s.map || !(s.key == key)) {
        s.map.reset();
        auto map = std::make_unique<CpuStitchMap>();
        if (!buildCpuStitchMap(cameras, n, key.frames, W, H, layout, verticalScale, s.pool, readUploadedTable,
                               map.get()))
            return 0;
        s.map = std::move(map);
        s.key = std::move(key);
        // Setting up the flow bands costs more than the map itself: only for a stitch that uses them.
        s.flowSeamsMade = flowSeamsChosen(cameras, n);
        s.flowSeams.reset(cameras, s.flowSeamsMade ? n : 0, W, H, layout, verticalScale);
    }
    if (mapOnly)
        return 1;
    const size_t lumaBytes = static_cast<size_t>(W) * H;
    if (n == 0) {
        std::memset(out, 16, lumaBytes);
        std::memset(out + lumaBytes, 128, lumaBytes / 2);
        return 1;
    }
    // Reduction reads whole frames, so it needs them corrected whole.
    // Planes that the vector taps cannot reach from one base are brought together (reduction
    // brings them together anyway).
    SimdPlanes reach;
    const bool gather = !reducing && haveAvx2() && n <= 8 &&
                        !(simdPlanes(luma.data(), lumaStrides.data(), n, &reach) &&
                          simdPlanes(chroma.data(), chromaStrides.data(), n, &reach));
    if (!correctFrames(frames, photometry, reducing ? nullptr : &s.map->reads, outputColourFor(W, H), gather, s,
                       luma, chroma))
        return 0;
    if (reducing && !reduceFrames(frames, levels, s, luma, chroma, lumaStrides, chromaStrides))
        return 0;
    std::vector<int> widths(static_cast<size_t>(n)), heights(static_cast<size_t>(n));
    std::vector<int> halfWidths(static_cast<size_t>(n)), halfHeights(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        widths[i] = s.key.frames[i].width;
        heights[i] = s.key.frames[i].height;
        halfWidths[i] = widths[i] / 2;
        halfHeights[i] = heights[i] / 2;
    }
    const Interpolation kernel = currentInterpolation();
    // With a turn set, the picture is stitched aside and turned into out.
    Rotation turn;
    const bool turning = outputTurn(&turn);
    if (turning && !sizeBlock(s.unturned, lumaBytes * 3 / 2))
        return 0;
    uint8_t *stitched = turning ? s.unturned.data() : out;
    applyCpuPlane(s.map->luma, {luma.data(), lumaStrides.data(), widths.data(), heights.data()}, n, 1, 16, kernel,
                  stitched, s.pool);
    applyCpuPlane(s.map->chroma, {chroma.data(), chromaStrides.data(), halfWidths.data(), halfHeights.data()}, n, 2,
                  128, kernel, stitched + lumaBytes, s.pool);
    if (flowSeamsChosen(cameras, n)) {
        if (!s.flowSeamsMade) {
            s.flowSeams.reset(cameras, n, W, H, layout, verticalScale);
            s.flowSeamsMade = true;
        }
        s.flowSeams.apply({luma.data(), chroma.data(), lumaStrides.data(), chromaStrides.data(), widths.data(),
                           heights.data()},
                          stitched, s.pool);
    }
    if (turning)
        turnNv12(turn, stitched, out, W, H, layout, verticalScale, s.pool);
    return 1;
}

class CpuStitch final : public CpuRenderer {
public:
    void setThreads(int count) override { state_.pool.setThreads(count); }
    void run(int64_t items, const std::function<void(int64_t, int64_t)> &work) override { state_.pool.run(items, work); }
    int32_t render(const OrvalisFrame *frames, int width, int height, int32_t layout, float verticalScale,
                   uint8_t *out) override
    {
        return renderFrame(state_, frames, width, height, layout, verticalScale, out);
    }
    int32_t prepare(const OrvalisFrame *shapes, int width, int height, int32_t layout, float verticalScale) override
    {
        return renderFrame(state_, shapes, width, height, layout, verticalScale, nullptr, true);
    }
    void release() override
    {
        state_.map.reset();
        state_.key = MapKey{};
        std::vector<uint8_t>().swap(state_.corrected);
        std::vector<uint8_t>().swap(state_.reduced);
        state_.tables.clear();
        state_.pool.setThreads(1);
    }

private:
    CpuStitchState state_;
};

}  // namespace

std::unique_ptr<CpuRenderer> makeCpuStitch()
{
    return std::make_unique<CpuStitch>();
}

}  // namespace orvalis
