#pragma once
// Line reading shared by the two project readers. Lines are read as text: a carriage return
// right before a line feed is dropped. A line holds at most kLineMaxLength characters and no NUL
// byte: a longer line, or one with a NUL, is refused whole (cutting it would hand the readers
// another line than the file's: the tail of a comment read as an image, a yaw of -12 read as -1).
// A last line that no line feed ends is read but reported as the end of the file.

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvalis {

constexpr int kLineBufferSize = 4096;
constexpr int kLineMaxLength = kLineBufferSize - 1;
// Project files above this size are refused before a line is read: real projects of a few
// hundred cameras take some hundred kilobytes.
constexpr int64_t kProjectMaxBytes = 4 << 20;

enum class LineRead {
    Line,     // a line feed ended the line
    End,      // the end of the file: buffer holds what came after the last line feed
    TooLong,  // the line has more than kLineMaxLength characters; read to its end, buffer empty
    Nul,      // the line holds a NUL byte; read to its end, buffer empty
};

// Reads the next line of file into buffer (zero-terminated, the line feed not stored). file may
// be null: an empty file.
LineRead readProjectLine(std::FILE *file, char (&buffer)[kLineBufferSize]);

// Why a project file reads as nothing, or stopped being read.
enum class ProjectFault {
    None,
    Missing,     // cannot be opened (missing, no permission): read as an empty file
    NotRegular,  // a directory, FIFO, device or socket: read as an empty file, nothing waited on
    TooLarge,    // above kProjectMaxBytes: refused
    LineTooLong,
    LineHasNul,
};

// A project file opened for line reading. A path that names no readable regular file reads as
// an empty file, and is opened without waiting (a FIFO with no writer, a device).
class ProjectFile {
public:
    explicit ProjectFile(const char *path);
    ~ProjectFile();
    ProjectFile(const ProjectFile &) = delete;
    ProjectFile &operator=(const ProjectFile &) = delete;

    // Reads the next line; false once the end of the file or a refused line is met (also on
    // every later call).
    bool next();
    bool atEnd() const { return atEnd_; }
    const char *line() const { return line_; }
    // 1 for the first line; the line in hand (or the refused one).
    int64_t lineNumber() const { return lineNumber_; }
    // Back to the start, before the first line (a refused line stays refused).
    void rewind();

    ProjectFault fault() const { return fault_; }
    // Whether the fault makes the project malformed (result 2 whatever the expected count),
    // rather than an empty file.
    bool refused() const { return fault_ == ProjectFault::TooLarge || fault_ == ProjectFault::LineTooLong ||
                                  fault_ == ProjectFault::LineHasNul; }
    // The fault in words, naming the line or the size: "" without one.
    std::string faultText() const;

private:
    std::FILE *file_ = nullptr;
    bool atEnd_ = false;
    ProjectFault fault_ = ProjectFault::None;
    int64_t size_ = 0;
    int64_t lineNumber_ = 0;
    char line_[kLineBufferSize] = {};
};

}  // namespace orvalis
