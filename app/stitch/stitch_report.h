#pragma once
// The closing lines of a stitch: what was written, how fast, and where the time went.

#include "stitch/stitch_pipeline.h"

#include <string>
#include <vector>

namespace orvalis::app {

void printStitchReport(const StitchSettings &settings, const StitchReport &report);
// "38.2 fps; per frame: decode 4.1 ms, render 12.0 ms, encode 9.8 ms"
std::string speedText(const StitchReport &report);
// --profile's lines: per pass of the GL render its mean and worst GPU time per frame.
std::string passTimesText(const std::vector<PassTime> &passes);

}  // namespace orvalis::app
