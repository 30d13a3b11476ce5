#pragma once
// What kind of file a path names, for the inputs the command reads: a directory, a FIFO, a
// device or a socket would make an open wait for ever (a FIFO without a writer) or read without
// end (/dev/zero), so they are refused by name before anything opens them.

#include <string>

namespace orvalis::app {

// "" for a regular file or a path that names nothing (the open then says why); otherwise why it
// is not a file: "it is a FIFO (named pipe), not a file", "it is a directory", ...
std::string notAFileReason(const std::string &path);

}  // namespace orvalis::app
