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

LineRead readProjectLine(std::FILE *file, char (&buffer)[kLineBufferSize])
{
    int length = 0;
    bool tooLong = false, nul = false;
    buffer[0] = '\0';
    if (!file)
        return LineRead::End;
    for (;;) {
        const int c = readTextChar(file);
        if (c == EOF || c == '\n') {
            // A refused line is read to its end, so that it stays one line.
            if (tooLong || nul) {
                buffer[0] = '\0';
                return tooLong ? LineRead::TooLong : LineRead::Nul;
            }
            buffer[length] = '\0';
            return c == EOF ? LineRead::End : LineRead::Line;
        }
        if (c == '\0')
            nul = true;
        if (length == kLineMaxLength)
            tooLong = true;
        else
            buffer[length++] = static_cast<char>(c);
    }
}

ProjectFile::ProjectFile(const char *path)
{
    fault_ = ProjectFault::Missing;
    if (!path)
        return;
    // A plain open of a FIFO waits for a writer, for ever if none comes: open without waiting,
    // and keep only a regular file (on which the flag changes nothing).
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        fault_ = ProjectFault::NotRegular;
        close(descriptor);
        return;
    }
    // A sparse file of gigabytes (or of NULs) would be read to its end twice for nothing.
    size_ = static_cast<int64_t>(status.st_size);
    if (size_ > kProjectMaxBytes) {
        fault_ = ProjectFault::TooLarge;
        close(descriptor);
        return;
    }
    file_ = fdopen(descriptor, "rb");
    if (!file_) {
        close(descriptor);
        return;
    }
    fault_ = ProjectFault::None;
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
    ++lineNumber_;
    const LineRead read = readProjectLine(file_, line_);
    if (read == LineRead::TooLong)
        fault_ = ProjectFault::LineTooLong;
    else if (read == LineRead::Nul)
        fault_ = ProjectFault::LineHasNul;
    atEnd_ = read != LineRead::Line;
    return !atEnd_;
}

void ProjectFile::rewind()
{
    if (refused())
        return;
    atEnd_ = false;
    lineNumber_ = 0;
    line_[0] = '\0';
    if (file_)
        std::rewind(file_);
}

std::string ProjectFile::faultText() const
{
    switch (fault_) {
    case ProjectFault::None:
        return "";
    case ProjectFault::Missing:
        return "the file cannot be opened";
    case ProjectFault::NotRegular:
        return "not a regular file (a directory, pipe, device or socket)";
    case ProjectFault::TooLarge:
        return "the file holds " + std::to_string(size_) + " bytes, more than a project's limit of " +
               std::to_string(kProjectMaxBytes) + " bytes";
    case ProjectFault::LineTooLong:
        return "line " + std::to_string(lineNumber_) + " is longer than " + std::to_string(kLineMaxLength) +
               " characters";
    case ProjectFault::LineHasNul:
        return "line " + std::to_string(lineNumber_) + " holds a NUL byte";
    }
    return "";
}

}  // namespace orvalis
