#pragma once
// Stitching progress on standard error: one line rewritten in place on a terminal, a plain
// line every few seconds otherwise (logs, CI), nothing when quiet.

#include <chrono>
#include <string>

namespace orvalis::app {

class Progress {
public:
    // logEvery: seconds between the plain lines (a farm task's log wants one a minute).
    Progress(long total, bool quiet, double logEvery = 5.0);
    // frames done so far; total may be corrected when a camera ends early.
    void update(long done);
    void finish(long done);

private:
    std::string line(long done) const;
    long total_;
    bool quiet_;
    bool terminal_;
    double logEvery_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastShown_;
    bool shown_ = false;
};

}  // namespace orvalis::app
