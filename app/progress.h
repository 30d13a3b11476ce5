#pragma once
// Stitching progress on standard error: one line rewritten in place on a terminal, a plain
// line every few seconds otherwise (logs, CI), nothing when quiet.

#include <chrono>
#include <string>

namespace orvalis::app {

class Progress {
public:
    Progress(long total, bool quiet);
    // frames done so far; total may be corrected when a camera ends early.
    void update(long done);
    void finish(long done);

private:
    std::string line(long done) const;
    long total_;
    bool quiet_;
    bool terminal_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastShown_;
    bool shown_ = false;
};

}  // namespace orvalis::app
