#pragma once
// The container side of the source reader: opens a file with libavformat, hands out the packets
// of one stream while it keeps those of the other selected streams queued, and seeks.

#include "video/media/ffmpeg_ptr.h"
#include "video/media/status.h"
#include "video/media/time_units.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace orvalis::media {

class Demuxer {
public:
    // Opens the file at a UTF-8 path: E_FILE_NOT_FOUND, E_INVALID_PATH (not a regular file),
    // E_ACCESS_DENIED, MF_E_UNSUPPORTED_BYTESTREAM_TYPE (no container FFmpeg reads) or
    // MF_E_INVALID_FILE_FORMAT (no audio or video stream) on failure.
    HRESULT open(const std::string &path);

    AVFormatContext *format() const { return format_.get(); }
    // Index of the first video (not a cover picture) or audio stream, or -1.
    int firstStream(AVMediaType kind) const { return nthStream(kind, 0); }
    // Index of the n-th (from 0) such stream, or -1.
    int nthStream(AVMediaType kind, int n) const;
    // Packets of a kept stream wait in its queue until that stream reads; others are dropped.
    void setKept(int streamIndex, bool kept);
    // The next packet of streamIndex, or null once the data is exhausted (end or read error).
    PacketPtr nextPacket(int streamIndex);
    void clearQueue(int streamIndex);
    // Moves to the key frame of streamIndex at or before time (100 ns) and empties every queue.
    HRESULT seek(int streamIndex, int64_t time);
    // Duration in 100 ns from the container (not an estimate from the bit rate), or -1.
    int64_t duration() const;
    bool seekable() const;
    // A stream time stamp as a file time in 100 ns, and back. File times count from the file's
    // start; in containers whose clock starts anywhere (MPEG transport and program streams)
    // that start is the container's first time stamp, elsewhere the stamps' own zero.
    int64_t fileTime(int64_t timestamp, AVRational timeBase) const { return toHundredNs(timestamp, timeBase) - origin_; }
    int64_t streamStamp(int64_t time, AVRational timeBase) const { return fromHundredNs(time + origin_, timeBase); }

private:
    HRESULT seekByEstimate(int streamIndex, int64_t target);
    // Time stamp of the next key packet of the stream (packets read on the way are dropped).
    int64_t firstKeyStamp(int streamIndex);
    // Empties every queue after the position moved.
    void restart();

    int64_t origin_ = 0;  // 100 ns
    bool seeksByEstimate_ = false;
    InputFormatPtr format_;
    std::vector<std::deque<PacketPtr>> queues_;
    std::vector<bool> kept_;
    bool exhausted_ = false;
};

}  // namespace orvalis::media
