#pragma once
// The commands of orvalis. Each takes the arguments after its name and returns the exit
// status; errors are thrown as UsageError (status 2) or CommandError (status 1).

#include "support/interrupt.h"  // interruptedStatus(): the exit status of a run a signal stopped

namespace orvalis::app {

int stitchCommand(int argc, char **argv);
int syncCommand(int argc, char **argv);
int infoCommand(int argc, char **argv);
int demoCommand(int argc, char **argv);
int probeCommand(int argc, char **argv);
int farmCommand(int argc, char **argv);

// Finished and kept, but shorter than --frames or --duration asked for.
constexpr int kShortOutputStatus = 3;

}  // namespace orvalis::app
