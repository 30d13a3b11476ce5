#pragma once
// The displacement between the two cameras in one band: measured along the rows on a quarter-size
// picture of each, from each camera to the other (a window search, coarse to fine: a small near
// thing moves further than a pyramid of patches finds), kept where it can be trusted (texture,
// the two directions agreeing), filled in from the trusted pixels around where it cannot, held
// from one measurement to the next, and carried to where the made picture draws each thing.

#include "render/flow_band.h"

namespace orvalis {

// A measurement in three steps: the band's pictures sampled from the planes; the flow from camera
// k's (0: A, 1: B) to the other's searched, for each; what the band holds updated from both (the
// flow, and how much of the made picture each pixel gets).
void sampleFlowBand(FlowBand &band, const FlowPlanes &planes);
// The search runs in kFlowPieces pieces of rows, which may run at the same time.
constexpr int kFlowPieces = 4;
void searchFlowBand(FlowBand &band, int k, int piece);
void holdFlowBand(FlowBand &band);

}  // namespace orvalis
