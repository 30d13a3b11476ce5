/*
 * Looks up a path's type with stat and words whatever is not a regular file as a reason for an
 * error message.
 */
#include "support/file_kind.h"

#include <sys/stat.h>

namespace orvalis::app {

std::string notAFileReason(const std::string &path)
{
    // stat follows links and never waits, not even on a FIFO.
    struct stat status {};
    // Any failure of stat gives "" too, so an empty answer does not prove that the file exists.
    if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return "";
    if (S_ISDIR(status.st_mode))
        return "it is a directory";
    if (S_ISFIFO(status.st_mode))
        return "it is a FIFO (named pipe), not a file";
    if (S_ISCHR(status.st_mode))
        return "it is a character device, not a file";
    if (S_ISBLK(status.st_mode))
        return "it is a block device, not a file";
    if (S_ISSOCK(status.st_mode))
        return "it is a socket, not a file";
    return "it is not a regular file";
}

}  // namespace orvalis::app
