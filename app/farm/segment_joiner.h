#pragma once
// The segments of a farm plan joined by stream copy into one file: their video packets retimed
// onto the whole stitch's frame slots, interleaved with the sound written once for the whole
// length, with the 360 metadata where the container carries it.

#include "farm/plan_file.h"
#include "support/ffmpeg_owners.h"

#include <cstdint>
#include <string>

namespace orvalis::app {

class SegmentJoiner {
public:
    // Opens segment 0 for the stream's parameters and starts destination; sound "" for none.
    // Throws CommandError naming what cannot be read or written.
    SegmentJoiner(const FarmPlan &plan, const std::string &destination, const std::string &sound);
    ~SegmentJoiner();
    SegmentJoiner(const SegmentJoiner &) = delete;
    SegmentJoiner &operator=(const SegmentJoiner &) = delete;

    bool marked() const { return marked_; }
    // Copies every segment's frames and the sound, then completes the file; throws CommandError
    // (Interrupted on Ctrl-C) when a segment does not fit the plan.
    void run();

    struct Source {
        InputFormat input;
        int stream = -1;
    };

private:
    void startOutput(const AVStream *in);
    int addStream(const AVStream *in);
    bool nextVideo(AVPacket *packet, Source &current, int &segment);
    void retime(AVPacket *packet, const Source &current, int segment);
    void write(AVPacket *packet, int stream);

    const FarmPlan &plan_;
    std::string destination_;
    OutputFormat output_;
    AVCodecParameters *firstParameters_ = nullptr;
    AVRational rate_{0, 1};
    Source sound_;
    std::string soundPath_;
    int video_ = -1, audio_ = -1;
    bool marked_ = false;
    int64_t segmentStart_ = AV_NOPTS_VALUE;
    long framesInSegment_ = 0;
    int64_t lastVideo_ = INT64_MIN;
    long written_ = 0;
};

}  // namespace orvalis::app
