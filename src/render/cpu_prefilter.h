#pragma once
// The CPU stitch's prefilter where the output minifies a camera: its frame is halved (2 x 2 box
// means, as a mipmap level) as often as it stays at least as dense as the output, before the
// map samples it, as the GL render's projection reads the intermediate's mipmaps.

#include "geometry/camera.h"
#include "render/worker_pool.h"

#include <cstdint>

namespace orvalis {

// How dense, in pixels per output pixel, a reduced frame must stay: as dense as the GL render
// reads the camera, so that the CPU stitch's prefilter blurs no more than the GL render does. 1
// by default (the fixed intermediate, whose mipmaps filter at the output's footprint); the sized
// intermediate's oversampling when it follows the output (its projection reads level 0).
void setPrefilterDensity(double pixelsPerOutputPixel);
double prefilterDensity();

// Halvings of a camera's frame (frameWidth pixels wide) for a view of viewWidth pixels over 360
// degrees: the largest k with the frame's density at its lens centre, halved k times, still at
// least density times the output's; 0 when the output does not minify it twice that or more.
int reductionLevel(const Camera &camera, int frameWidth, int viewWidth, double density = prefilterDensity());

// The size of a frame of width x height halved level times (even, at least 16 a side where it can be).
void reducedSize(int width, int height, int level, int *reducedWidth, int *reducedHeight);

// Halves the NV12 planes level times into outLuma (rows of the reduced width) and outChroma
// (rows of the reduced width's U, V pairs), each pixel the mean of its 2^level x 2^level block.
void reduceFrame(const uint8_t *luma, int lumaStride, const uint8_t *chroma, int chromaStride, int width,
                 int height, int level, uint8_t *outLuma, uint8_t *outChroma, WorkerPool &pool);

}  // namespace orvalis
