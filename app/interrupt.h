#pragma once
// Ctrl-C (SIGINT) and SIGTERM during a long run: the first one asks the run to stop after
// the frame in hand, so that what was written is finalised; a second one ends the process.

namespace orvalis::app {

void watchForInterrupt();
bool interruptRequested();

}  // namespace orvalis::app
