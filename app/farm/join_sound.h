#pragma once
// The sound of a farm plan's whole stitch, for the join to put beside the segments' video.

#include "farm/plan_file.h"

#include <string>

namespace orvalis::app {

// Writes the plan's camera's sound to path with the engine's own encoder, exactly as one stitch
// writes it (copied or encoded, shifted by the camera's offset, frame by frame to the end), beside
// a tiny blank picture that the join leaves out. false when the camera has no sound; throws
// CommandError (Interrupted on Ctrl-C) when it cannot be written.
bool writeSound(const FarmPlan &plan, const std::string &path);

}  // namespace orvalis::app
