/*
 * Resolves a path through realpath(), copying and freeing the buffer it allocates, and turns a
 * failure into a CommandError with the system's reason.
 */
#include "support/real_path.h"

#include "support/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvalis::app {

std::string absolutePath(const std::string &path)
{
    char *resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        throw CommandError(path + ": " + std::strerror(errno));
    std::string result = resolved;
    std::free(resolved);
    return result;
}

}  // namespace orvalis::app
