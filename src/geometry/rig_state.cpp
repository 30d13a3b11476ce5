#include "geometry/rig_state.h"

namespace orvalis {

namespace {
bool laidOut = false;
}

bool rigLaidOut() { return laidOut; }

void setRigLaidOut(bool value) { laidOut = value; }

}  // namespace orvalis
