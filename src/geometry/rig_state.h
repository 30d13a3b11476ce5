#pragma once
// Whether the loaded rig is laid out: a load that returned 0 or 1 made it so; a failed load that
// keeps a partly read rig (a bad pitch or lens), eng_clean and eng_init undo it. The exports
// that stitch the rig refuse to run on one that is not laid out.

namespace orvalis {

bool rigLaidOut();
void setRigLaidOut(bool laidOut);

}  // namespace orvalis
