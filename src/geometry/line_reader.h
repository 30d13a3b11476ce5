#pragma once
// Line reading shared by the two project readers. Lines are read as text: a carriage return
// right before a line feed is dropped. A line keeps at most kLineMaxLength characters; a longer
// one is kept by its last piece only. A last line that no line feed ends is read but reported
// as the end of the file.

#include <cstdio>

namespace orvalis {

constexpr int kLineBufferSize = 4096;
constexpr int kLineMaxLength = kLineBufferSize - 1;

// Reads the next line of file into buffer (zero-terminated, the line feed not stored). Returns
// true when a line feed ended the line, false at the end of the file (buffer then holds whatever
// came after the last line feed, perhaps nothing). file may be null: an empty file.
bool readProjectLine(std::FILE *file, char (&buffer)[kLineBufferSize]);

// A project file opened for line reading. A path that names no readable regular file reads as
// an empty file (a pipe or device could block or never end).
class ProjectFile {
public:
    explicit ProjectFile(const char *path);
    ~ProjectFile();
    ProjectFile(const ProjectFile &) = delete;
    ProjectFile &operator=(const ProjectFile &) = delete;

    // Reads the next line; false once the end of the file is met (also on every later call).
    bool next();
    bool atEnd() const { return atEnd_; }
    const char *line() const { return line_; }
    // Back to the start, before the first line.
    void rewind();

private:
    std::FILE *file_ = nullptr;
    bool atEnd_ = false;
    char line_[kLineBufferSize] = {};
};

}  // namespace orvalis
