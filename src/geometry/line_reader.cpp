#include "geometry/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalis {

namespace {

// One character of the file read as text: "\r\n" comes out as '\n'.
int readTextChar(std::FILE *file)
{
    const int c = std::getc(file);
    if (c != '\r')
        return c;
    const int after = std::getc(file);
    if (after == '\n')
        return '\n';
    if (after != EOF)
        std::ungetc(after, file);
    return '\r';
}

}  // namespace

bool readProjectLine(std::FILE *file, char (&buffer)[kLineBufferSize])
{
    int length = 0;
    buffer[0] = '\0';
    if (!file)
        return false;
    for (;;) {
        const int c = readTextChar(file);
        if (c == EOF) {
            buffer[length] = '\0';
            return false;
        }
        if (c == '\n') {
            buffer[length] = '\0';
            return true;
        }
        // A full buffer whose line goes on starts over: only the last piece is kept.
        if (length == kLineMaxLength)
            length = 0;
        buffer[length++] = static_cast<char>(c);
    }
}

ProjectFile::ProjectFile(const char *path)
{
    if (!path)
        return;
    // A plain open of a FIFO waits for a writer, for ever if none comes: open without waiting,
    // and keep only a regular file (on which the flag changes nothing).
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return;
    }
    file_ = fdopen(descriptor, "rb");
    if (!file_)
        close(descriptor);
}

ProjectFile::~ProjectFile()
{
    if (file_)
        std::fclose(file_);
}

bool ProjectFile::next()
{
    if (atEnd_) {
        line_[0] = '\0';
        return false;
    }
    atEnd_ = !readProjectLine(file_, line_);
    return !atEnd_;
}

void ProjectFile::rewind()
{
    atEnd_ = false;
    line_[0] = '\0';
    if (file_)
        std::rewind(file_);
}

}  // namespace orvalis
