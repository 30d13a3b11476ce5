#pragma once
// Stitching on a cluster: a farm plan cuts one stitch into segments of output frames that run
// as independent tasks (a Slurm job array) and are joined by stream copy into the file the
// whole stitch would have written.

#include "support/command_line.h"
#include "stitch/stitch_pipeline.h"

namespace orvalis::app {

// `orvalis farm plan|join|submit`.
int farmCommand(int argc, char **argv);
// `orvalis stitch --plan PLAN --segment K/N`: one segment, from arguments already parsed.
int stitchSegmentCommand(const ParsedArgs &args);

// The stitch command's options and their reading, which `farm plan` shares.
const CommandDescription &stitchCommandDescription();
StitchSettings stitchSettingsFrom(const ParsedArgs &args);

// The ENCODER_ type of a plan's codec name, and back; -1 / "" when unknown.
int encoderTypeOfCodec(const std::string &codec);
std::string codecOfEncoderType(int type);

}  // namespace orvalis::app
