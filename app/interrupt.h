#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed terminal) during a long run: the first one asks the run to stop after
// the frame in hand, so that what was written is finalised; another one more than a second
// later ends the process (one sooner is taken for the same request delivered twice).

namespace orvalis::app {

void watchForInterrupt();
bool interruptRequested();

}  // namespace orvalis::app
