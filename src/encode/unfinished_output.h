#pragma once
// Removing an output file the encoder never finished.

#include <string>

namespace orvalis {

// Removes path when it is a regular file (not followed through a link). A device, FIFO, socket,
// directory or link named as the output is left alone: it is not a file the encoder made.
// True when a file was removed.
bool removeUnfinishedOutput(const std::string &path);

}  // namespace orvalis
