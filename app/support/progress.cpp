/*
 * Formats the frame count, average speed and time left, and limits how often they are printed.
 * update() skips calls that come too soon after the last line shown, while finish() prints
 * regardless of timing unless quiet.
 */
#include "support/progress.h"

#include "support/text.h"

#include <cstdio>
#include <unistd.h>

namespace orvalis::app {

using Clock = std::chrono::steady_clock;

// lastShown_ starts equal to start_, so a log gets its first line only after logEvery seconds.
Progress::Progress(long total, bool quiet, double logEvery)
    : total_(total), quiet_(quiet), terminal_(isatty(STDERR_FILENO) == 1), logEvery_(logEvery), start_(Clock::now()),
      lastShown_(start_)
{
}

// With 150 of 600 frames done in 30 seconds this gives "frame 150/600 (25%), 5.0 fps, 1:30 left".
std::string Progress::line(long done) const
{
    double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    double fps = elapsed > 0 ? done / elapsed : 0;
    std::string text = "frame " + std::to_string(done) + "/" + std::to_string(total_);
    if (total_ > 0)
        text += " (" + std::to_string(done * 100 / total_) + "%)";
    text += ", " + fixed(fps, 1) + " fps";
    if (fps > 0 && total_ >= done)
        text += ", " + clockTime((total_ - done) / fps) + " left";
    return text;
}

void Progress::update(long done)
{
    if (quiet_)
        return;
    auto now = Clock::now();
    double sinceShown = std::chrono::duration<double>(now - lastShown_).count();
    if (terminal_) {
        if (shown_ && sinceShown < 0.1)
            return;
        // The carriage return rewrites the same line, and the escape clears what a longer earlier
        // text left behind.
        fprintf(stderr, "\r%s\033[K", line(done).c_str());
    } else {
        if (sinceShown < logEvery_)
            return;
        fprintf(stderr, "orvalis: %s\n", line(done).c_str());
    }
    fflush(stderr);
    lastShown_ = now;
    shown_ = true;
}

void Progress::finish(long done)
{
    if (quiet_)
        return;
    if (terminal_)
        fprintf(stderr, "\r%s\033[K\n", line(done).c_str());
    else
        fprintf(stderr, "orvalis: %s\n", line(done).c_str());
    fflush(stderr);
}

}  // namespace orvalis::app
