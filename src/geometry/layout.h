#pragma once
// The rig layout behind eng_load, one function per step so each can be run on a hand-built rig:
// lens preparation (shifts, visibility limit, coverage), yaw order, neighbour links, seams and
// solo stretches for the three views, and the span rule of the load's result.

#include "geometry/camera.h"

#include <cstdint>

namespace orvalis {

// Turns the shifts from pixels into normalised units, sets idealRadiusLimit and measures the
// coverage; a camera whose coverage finds nothing gets lonSpan = 2 pi / cameraTotal.
void prepareCamera(Camera &camera, int32_t cameraTotal);

// Whether the camera sees the direction: inside its lens limits and image, its crop, and no
// mask nor another lens of its frame covering it there.
bool seesDirection(const Camera &camera, double longitude, double latitude);

// Sets visibleLeft and visibleRight (and visibleEdgesMeasured) from what the camera sees between
// 60 degrees south and north; needs lonSpan, latMin and latMax.
void measureVisibleEdges(Camera &camera);

// Writes 0 .. count-1 into order, sorted stably by ascending yaw (equal yaws keep index order).
void sortByYaw(const Camera *rig, int32_t count, int32_t *order);

// Links prev and next of every camera around the cycle given by order (count entries).
void linkNeighbours(Camera *rig, int32_t count, const int32_t *order);

// Brings a yaw difference into (0, 2 pi].
double wrapToTurn(double difference);

// Sets prevGap, nextGap and the six per-view boundary arrays of every camera; needs yaw,
// lonSpan, prev and next. A camera's edges are its visible edges where they were measured, else
// -lonSpan/2 and +lonSpan/2.
void placeSeams(Camera *rig, int32_t count);

// For a rig with crops: widens the lonSpan of a camera until every direction that some camera
// sees lies in the grid of one that sees it (seams, placed before, stay where they are). Rigs
// without crops are left as they are.
void widenGridsToCover(Camera *rig, int32_t count);

// Whether the cameras' lonSpan values add up to more than 4.2 pi (load result 1).
bool spansExceedLimit(const Camera *rig, int32_t count);

}  // namespace orvalis
