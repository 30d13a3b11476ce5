#pragma once
// One media file opened for reading with libavformat: the checks every reader of a camera's file
// makes first, its streams, the packets of one stream, seeking and the file's clock.

#include "video/media/ffmpeg_ptr.h"
#include "video/media/media_error.h"
#include "video/media/time_units.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvalis::media {

class MediaFile {
public:
    // Opens a UTF-16 path. NotStarted before the start-up, InvalidPath (bad UTF-16, not a regular
    // file), NotFound, AccessDenied, NotMedia (no container FFmpeg reads) or BadData (no audio or
    // video stream) on failure.
    static Result<MediaFile> open(const char16_t *path);

    AVFormatContext *format() const { return format_.get(); }
    AVStream *stream(int index) const { return format_->streams[index]; }
    // Index of the n-th (from 0) video stream (cover pictures aside) or audio stream, or -1.
    int nthStream(AVMediaType kind, int n) const;
    // The next packet of streamIndex, others dropped; null once the data is exhausted (its end
    // or a read error: a damaged file stops where it breaks).
    PacketPtr nextPacket(int streamIndex);
    // Moves to the key frame of streamIndex at or before time (100 ns).
    Status seek(int streamIndex, int64_t time);
    // Length in 100 ns from the container (not an estimate from the bit rate).
    std::optional<int64_t> duration() const;
    // A stream time stamp as a file time in 100 ns. File times count from the file's start; in
    // containers whose clock starts anywhere (MPEG transport and program streams) that start is
    // the container's first time stamp, elsewhere the stamps' own zero.
    int64_t fileTime(int64_t timestamp, AVRational timeBase) const { return toHundredNs(timestamp, timeBase) - origin_; }

private:
    explicit MediaFile(InputFormatPtr format) : format_(std::move(format)) {}
    Status seekByEstimate(int streamIndex, int64_t target);
    // Time stamp of the next key packet of the stream (packets read on the way are dropped).
    int64_t firstKeyStamp(int streamIndex);

    InputFormatPtr format_;
    int64_t origin_ = 0;  // 100 ns
    bool seeksByEstimate_ = false;
    bool exhausted_ = false;
};

}  // namespace orvalis::media
