#pragma once
// The CPU stitch's map: for every output pixel of each plane (luma, and chroma at half size), the
// camera pixels it is made of and their weights, computed once from the rig, the output size and
// layout and the frames' sizes, then applied to every frame. It is the picture eng_render makes:
// the same remap tables (computeRemapTable), the same strips and views, the same wrap at +-pi.
//
// Weights: a band half feathers linearly from 0 at the neighbour's solo limit through 0.5 at the
// seam to 1 at this camera's own solo limit, the weight with which the band programs carry a
// picture's coarse content. (Their finer levels cross over faster; where both cameras see the
// same thing the two come to the same picture.)

#include "geometry/camera.h"
#include "render/pixel_rect.h"
#include "render/worker_pool.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace orvalis {

// One camera pixel's share of an output pixel: bilinear at (ix + fx / 128, iy + fy / 128) of the
// camera's plane, weighted by (weight & kCpuWeightMask) / 256.
struct CpuTap {
    uint32_t source;  // camera << kCpuCameraShift | byte offset of (ix, iy) in the camera's plane
    uint8_t fx, fy;
    uint16_t weight;  // with kCpuTapEdge set where the widest kernel's taps pass the plane's edge
};

// The widest kernel's taps about (ix, iy), ix - 2 .. ix + 5 (eight, as its vector reads take them)
// and iy - 2 .. iy + 3, do not all lie inside the plane: they read its edge there instead.
constexpr uint16_t kCpuTapEdge = 0x8000;
constexpr uint16_t kCpuWeightMask = 0x7FFF;

constexpr int kCpuCameraShift = 28;
constexpr uint32_t kCpuOffsetMask = (1u << kCpuCameraShift) - 1;
constexpr int kCpuMaxCameras = 1 << (32 - kCpuCameraShift);

// Pixels' second and further taps, only in the blend bands: runs of neighbouring pixels of one
// row, each pixel's next tap, so that they are applied like the primary ones.
struct CpuRun {
    uint32_t column;    // of the first pixel
    uint32_t count;     // pixels
    uint32_t firstTap;  // index into extraTaps
};

struct CpuPlaneMap {
    int width = 0, height = 0;
    std::vector<CpuTap> primary;         // width * height, rows top to bottom; weight 0 where no camera draws
    std::vector<CpuTap> extraTaps;       // the runs' taps, run after run
    std::vector<CpuRun> runs;            // row after row
    std::vector<uint32_t> runRowStart;   // height + 1 indices into runs
};

struct CpuFrameShape {
    int width, height;           // luma pixels
    int lumaStride, chromaStride;  // bytes per row
};

struct CpuStitchMap {
    CpuPlaneMap luma;    // output width x height
    CpuPlaneMap chroma;  // half size; taps address interleaved U, V pairs
    // Per camera, the luma pixels of its frame that any tap of either plane may read through the
    // widest kernel (each chroma pair standing for its 2 x 2 block), within the frame; empty when
    // the camera draws nothing. The two lenses of a dual-fisheye frame each read their half.
    std::vector<PixelRect> reads;
};

// Builds the map of the loaded rig for an output of width x height (rows top to bottom of the
// picture that encode() reads after eng_render with the same layout and verticalScale). The
// remap tables come from uploadedTable(camera, words) where it returns true (the tables the GL
// render samples), else from computeRemapTable. False when the rig cannot be mapped (too many
// cameras, a frame too small or too large, no memory).
bool buildCpuStitchMap(const Camera *rig, int count, const std::vector<CpuFrameShape> &frames, int width,
                       int height, int32_t layout, float verticalScale, WorkerPool &pool,
                       const std::function<bool(int, uint32_t *)> &uploadedTable, CpuStitchMap *map);

}  // namespace orvalis
