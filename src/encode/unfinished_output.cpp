/*
 * Deletes a path only if lstat reports a regular file; a failed check or unlink returns false.
 */
#include "encode/unfinished_output.h"

#include <sys/stat.h>
#include <unistd.h>

namespace orvalis {

bool removeUnfinishedOutput(const std::string &path)
{
    struct stat info {};
    if (path.empty() || lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return unlink(path.c_str()) == 0;
}

}  // namespace orvalis
