#pragma once
// The remap tables eng_load computed, kept in memory for the CPU stitch's map, which would
// otherwise read them back from their textures (a GL context on its thread) or compute them
// again. One entry per camera of the loaded rig; an entry goes when it is taken, when its
// camera's table is built again, and all go when a rig is installed or released.

#include <cstdint>
#include <memory>

namespace orvalis {

// Keeps camera's table (kRemapSize x kRemapSize words).
void keepRemapTable(int camera, std::unique_ptr<uint32_t[]> words);
// Copies camera's kept table into words and lets it go; false when none is kept.
bool takeRemapTable(int camera, uint32_t *words);
void dropRemapTable(int camera);
void dropRemapTables();

}  // namespace orvalis
