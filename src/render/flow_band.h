#pragma once
// One seam's band for the flow seams: where each of its output pixels lies in the two cameras,
// how far each camera's picture moves a thing of a given displacement, and what is held of the
// flow between frames. The band is measured at a quarter of the output's resolution and made
// again at the full one.

#include "geometry/camera.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace orvalis {

constexpr int kFlowScale = 4;  // output pixels per measured flow pixel, each way
constexpr int kFlowAlign = 2 * kFlowScale;  // the band's sizes are multiples of this (the search halves it)

// The planes the CPU stitch samples: per camera the luma and the interleaved chroma, in the
// output's coding, with their strides and luma sizes.
struct FlowPlanes {
    const uint8_t *const *luma;
    const uint8_t *const *chroma;
    const int *lumaStride;
    const int *chromaStride;
    const int *width;
    const int *height;
};

struct FlowBand {
    int cameraA = 0, cameraB = 0;  // A left of the seam (smaller longitude), B right of it
    int firstColumn = 0;           // output column of band column 0 (any integer; wraps)
    int columns = 0, firstRow = 0, rows = 0;  // multiples of kFlowScale
    // The columns made again, in the middle of those measured (which reach further, so that the
    // flow has room for a near thing's large displacement): band columns made .. made + madeColumns.
    int made = 0, madeColumns = 0;            // multiples of kFlowScale
    int searchRange = 0;  // measured pixels: the largest displacement looked for
    // Per band pixel, the position in each camera as fractions of its picture; negative where unseen.
    cv::Mat positionA, positionB;  // CV_32FC2, rows x columns
    // Per measured pixel and camera, how far a thing of the camera's remapped picture moves, per
    // measured pixel of its flow along the row to the other camera, to where the made picture
    // draws it: where the rig centre sees it in the middle of the made band, where the left
    // camera does at its left edge and the right one at its right edge (measured pixels, x and y:
    // with the lenses' positions known, the thing's distance moves it across the rows too).
    cv::Mat move[2];  // CV_32FC2, rows / kFlowScale x columns / kFlowScale
    cv::Mat weightB;  // CV_32FC1, 1 x madeColumns: B's weight in the made picture
    cv::Mat seen;    // CV_8UC1, measured grid: both cameras see it

    // The positions in luma pixels of the planes last seen (far outside where unseen), for the
    // band's pixels and for the measured grid's.
    int planeWidth[2] = {0, 0}, planeHeight[2] = {0, 0};
    cv::Mat lumaMap[2], measureMap[2];

    // Flow from A to B on A's measured grid [0] and from B to A on B's [1] (pixels of that grid),
    // held between measurements; and how much of the flow-made picture each measured pixel gets
    // (0: the plain blend stays).
    cv::Mat held[2], blend;       // CV_32FC2, CV_32FC1
    // The held flows carried to where each camera's move puts the things they belong to (the
    // measured grid of the made picture), the nearer thing winning where two land on one pixel;
    // and where something landed (1) or the camera sees nothing the centre does (0: the other
    // one is used).
    cv::Mat carried[2], landed[2];  // CV_32FC2, CV_32FC1
    std::vector<float> rowBlend;  // per measured row, the most of blend in it
    bool holding = false;
    cv::Mat measured[2], flowNow[2];  // working pictures, kept for their storage
    cv::Mat unsure[2];  // CV_8UC1, measured grid: the flow's match was not unique
};

// The band across the seam after camera a (its next), over output rows firstRow..firstRow+rows,
// measured halfColumns either side of the seam and made again madeHalf either side, of a mono
// width x height output with the given vertical scale (1 or -1); displacements up to searchRange
// measured pixels are looked for.
void makeFlowBand(const Camera *rig, int a, int width, int height, int firstRow, int rows, int halfColumns,
                  int madeHalf, int searchRange, float verticalScale, FlowBand *band);

// Makes the pixel maps of camera k (0: A, 1: B) of the band again for planes of width x height luma.
void flowBandPlanes(FlowBand &band, int k, int width, int height);

constexpr float kUnseen = -1.0e5f;  // a position no remap reaches: the constant border

}  // namespace orvalis
