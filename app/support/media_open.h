#pragma once
// Opens a camera's or a chapter's media file for reading, as every reader of the command does:
// refused by name when it is not a regular file (a FIFO would hold the open for ever), chapter
// lists' absolute paths allowed.

#include "support/ffmpeg_owners.h"

#include <string>

namespace orvalis::app {

// The opened file, or null with error saying why (the kind of file, or FFmpeg's words).
InputFormat openMediaInput(const std::string &path, std::string *error);

}  // namespace orvalis::app
