#pragma once
// The output turn's inner loop on AVX2: a run of bilinear samples whose source positions step
// linearly along the run, eight at a time, with the same 1/256 weights and rounding as the
// scalar taps (cpu_rotation.cpp). The caller sees to it that every tap lies inside the plane.

#include <cstdint>

namespace orvalis {

bool haveTurnAvx2();

// count samples of a plane with Channels 1 (luma) or 2 (interleaved chroma) into dst: sample k
// from (x + k dx, y + k dy), sample centres at whole numbers. Every position must have
// 0 <= x, 0 <= y, floor(x) + 1 < columns and floor(y) + 1 < rows, and the plane must hold four
// bytes from each tap's left sample on (a gather reads 32 bits).
void turnRunLumaAvx2(const uint8_t *base, int stride, float x, float y, float dx, float dy, int count, uint8_t *dst);
void turnRunChromaAvx2(const uint8_t *base, int stride, float x, float y, float dx, float dy, int count,
                       uint8_t *dst);

// The same taps from positions given one by one (xs[k], ys[k]), under the same conditions.
void turnTapsLumaAvx2(const uint8_t *base, int stride, const float *xs, const float *ys, int count, uint8_t *dst);
void turnTapsChromaAvx2(const uint8_t *base, int stride, const float *xs, const float *ys, int count, uint8_t *dst);

// The exact source positions of count samples of one row, eight at a time, as the scalar pass
// works them out: the direction of column c (sinLon[c], cosLon[c], the row's cosLat and sinLat)
// turned by t (row major) and its longitude and latitude, by the same arctangent polynomial,
// scaled and offset into plane coordinates.
struct TurnRowGeometry {
    const float *t;
    const float *sinLon, *cosLon;
    float cosLat, sinLat;
    float xBase, yBase, lonToX, latToY;
};
void turnPositionsAvx2(const TurnRowGeometry &g, int firstColumn, int count, float *xs, float *ys);

}  // namespace orvalis
