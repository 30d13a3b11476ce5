#pragma once
// The displacement between the two cameras in one band: measured on a quarter-size picture of
// each (OpenCV's DIS flow, forward and backward), kept where it can be trusted, filled in from
// the trusted pixels around where it cannot, and held from one measurement to the next.

#include "render/flow_band.h"

namespace orvalis {

// Measures the band's flow from the planes and updates what it holds: the flow and how much of
// the flow-made picture each pixel gets.
void measureFlowBand(FlowBand &band, const FlowPlanes &planes);

}  // namespace orvalis
