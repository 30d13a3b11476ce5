#pragma once
// The lens model: sphere directions to source-image positions, the inverse of the lens
// polynomial, coverage measurement and the per-camera remap tables.

#include "geometry/camera.h"

#include <cstdint>

namespace orvalis {

constexpr int kRemapSize = 2048;  // remap tables are kRemapSize x kRemapSize texels
// Texel of a cropped camera's table whose direction the camera does not see (outside its crop,
// its image or its lens limits). All bytes zero, position (0, 0): a host that reads the table
// still finds a position in the image, and the cropped remap shader gives it no weight.
constexpr uint32_t kHiddenTexel = 0;

// Undistorted radius whose distorted radius is R, through the camera's radiusTable.
double idealRadius(const Camera &camera, double R);
// Projects the direction (absolute longitude, latitude) into the camera's image. Returns whether it
// is visible; writes x, y (fractions of width and height, y from the top row) when it lies within
// the lens limits, even if outside the image.
bool projectToImage(const Camera &camera, double longitude, double latitude, double *x, double *y);
// The sines and cosines of the camera's pitch and roll, for projecting many directions of one camera.
struct CameraRotation {
    double cosPitch, sinPitch, cosRoll, sinRoll;
};
CameraRotation rotationOf(const Camera &camera);
// projectToImage of a direction given by its terms: tan(latitude), and the sine and cosine of its
// longitude in the camera's own frame (from its yaw). Callers on a grid take them once per column
// and row.
bool projectTerms(const Camera &camera, const CameraRotation &rotation, double tanLat, double sinLambda,
                  double cosLambda, double *x, double *y);
// Sets latMin, latMax and lonSpan from what the camera sees (lonSpan 0 when it sees nothing low enough).
void measureCoverage(Camera &camera);
// Computes the camera's remap table into words; for a camera with a crop, texels it does not see
// hold kHiddenTexel (kRemapSize * kRemapSize packed texels, row 0 first).
void computeRemapTable(const Camera &camera, uint32_t *words);
// Computes the table and uploads it into the camera's remapTexture. Returns false, with nothing
// uploaded, when the 16 MiB buffer cannot be obtained.
bool buildRemapTexture(Camera &camera);
// buildRemapTexture for count cameras in order, each table computed on the load's threads while
// the one before is uploaded; the tables are then kept in memory (remap_table_cache.h). False,
// with some cameras' textures not filled, when a buffer cannot be obtained.
bool buildRemapTextures(Camera *rig, int count);

}  // namespace orvalis
