#pragma once
// Standard output as the output of a stitch ("-o -"). The engine opens its output by name and
// picks the container by the name's extension, so it is handed a named pipe "out.mkv" in a
// private folder, and a thread copies what arrives there to standard output as it is written.
// Matroska is written without seeking back when its file cannot seek, so the stream plays as it
// comes; it cannot be marked as 360 video afterwards, as a file is.

#include <string>
#include <thread>

namespace orvalis::app {

class StdoutStream {
public:
    // Throws CommandError when standard output is a terminal or the pipe cannot be made.
    StdoutStream();
    // Stops copying (when finish was not reached) and removes the pipe and its folder.
    ~StdoutStream();
    StdoutStream(const StdoutStream &) = delete;
    StdoutStream &operator=(const StdoutStream &) = delete;

    // The name to give the engine.
    const std::string &path() const { return path_; }
    // Once the writer has closed the pipe: waits until everything reached standard output.
    // Throws CommandError when it could not (the reader went away).
    void finish();

private:
    void copy();
    void stop();

    std::string folder_, path_;
    int output_ = -1;     // standard output as the command keeps it
    int readEnd_ = -1;
    int holdOpen_ = -1;   // a writer of our own, so the pipe reads no end before the engine's opens it
    int wake_[2] = {-1, -1};
    std::thread copier_;
    std::string error_;   // the copier's, read after it ended
};

}  // namespace orvalis::app
