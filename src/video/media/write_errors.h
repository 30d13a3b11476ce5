#pragma once
// The system's reason for the last failed write of an output file ("No space left on device"),
// kept process-wide so that the encoder can tell its host why a frame or the finish was refused.
// Written by the muxer on whatever thread writes, read on the host's.

#include <string>

namespace orvalis::media {

// Records an FFmpeg error code of a failed write (the first one since the last clear).
void noteWriteError(int averror);
void clearWriteError();
// "" when no write failed since the last clear.
std::string lastWriteError();

}  // namespace orvalis::media
