/*
 * Passes a named pipe's contents to standard output on a thread of its own. The constructor makes
 * the folder, the pipe and its descriptors before starting copy(). finish() is the normal end: it
 * drops our writer and waits for the stream to run out, whereas stop() wakes the copier and may
 * leave data unread. error_ belongs to the copier until it has been joined.
 */
#include "support/stdout_stream.h"

#include "support/command_line.h"
#include "support/console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalis::app {

StdoutStream::StdoutStream()
{
    output_ = resultDescriptor();
    if (isatty(output_))
        throw CommandError("standard output is a terminal: redirect it (-o - | ffplay -) or name an output file");
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvalis-stdout-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw CommandError("cannot stream to standard output: cannot make a folder in " + pattern.substr(0, pattern.rfind('/')) +
                           ": " + std::strerror(errno));
    // mkdtemp() has replaced the XXXXXX in place, so pattern now names the real folder.
    folder_ = pattern;
    path_ = folder_ + "/out.mkv";
    if (mkfifo(path_.c_str(), 0600) != 0) {
        const std::string why = std::strerror(errno);
        // The destructor does not run when a constructor throws, so each failure from here on
        // removes what was already made.
        rmdir(folder_.c_str());
        throw CommandError("cannot stream to standard output: cannot make a pipe: " + why);
    }
    // Opening the read end without waiting, then a writer of our own, keeps the pipe open from
    // both sides before the engine arrives.
    readEnd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    holdOpen_ = readEnd_ >= 0 ? open(path_.c_str(), O_WRONLY | O_CLOEXEC) : -1;
    if (readEnd_ < 0 || holdOpen_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        // The reason is saved first, since the calls in stop() may overwrite errno.
        const std::string why = std::strerror(errno);
        stop();
        throw CommandError("cannot stream to standard output: " + why);
    }
    copier_ = std::thread(&StdoutStream::copy, this);
}

StdoutStream::~StdoutStream() { stop(); }

void StdoutStream::copy()
{
    char buffer[1 << 16];
    for (;;) {
        pollfd waits[2] = {{readEnd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            error_ = std::strerror(errno);
            break;
        }
        // Checked before the pipe, so a stop takes effect even while data is waiting.
        if (waits[1].revents)
            break;  // stopped before the end
        const ssize_t got = read(readEnd_, buffer, sizeof buffer);
        if (got == 0)
            break;  // every writer closed it: the whole stream is out
        // The read end is non-blocking, so EAGAIN only means that nothing is there yet and poll()
        // should wait again.
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            error_ = std::strerror(errno);
            break;
        }
        // write() may take only part of the buffer, so the rest is offered again from where it
        // ended.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(output_, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                error_ = put < 0 ? std::strerror(errno) : "nothing written";
                break;
            }
            done += put;
        }
        if (!error_.empty())
            break;
    }
    // Without a reader, the engine's next write fails (EPIPE) instead of waiting for ever.
    close(readEnd_);
    readEnd_ = -1;
}

void StdoutStream::finish()
{
    // Our own writer has to go before the join: while it is open, read() never reports the end and
    // the copier would wait for ever.
    if (holdOpen_ >= 0) {
        close(holdOpen_);
        holdOpen_ = -1;
    }
    if (copier_.joinable())
        copier_.join();
    if (!error_.empty())
        throw CommandError("cannot write to standard output: " + error_);
}

// May run again after finish() or an earlier stop(), because joined threads are skipped and closed
// descriptors are -1.
void StdoutStream::stop()
{
    if (copier_.joinable()) {
        const char byte = 1;
        const ssize_t woke = write(wake_[1], &byte, 1);
        (void)woke;  // should it fail, the copier still ends once the writers have closed the pipe
        if (holdOpen_ >= 0) {
            close(holdOpen_);
            holdOpen_ = -1;
        }
        // The copier is joined before the descriptors are closed below, as it still polls them
        // until it ends.
        copier_.join();
    }
    for (int *fd : {&readEnd_, &holdOpen_, &wake_[0], &wake_[1]})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    if (!path_.empty())
        unlink(path_.c_str());
    if (!folder_.empty())
        rmdir(folder_.c_str());
}

}  // namespace orvalis::app
