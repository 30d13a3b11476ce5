#pragma once
// What a farm segment's file says of itself, in its container's comment: the plan it was made
// for (the plan's fingerprint), its place among the plan's segments, its frame count and a digest
// of its coded video. The join takes only segments of its own plan, in their places, whole.

#include <string>

namespace orvalis::app {

struct SegmentStamp {
    std::string plan;    // the plan's fingerprint
    int index = -1;      // 0-based
    int count = 0;       // segments in the plan
    long frames = 0;     // video packets
    std::string video;   // digest of the video packets' data and key flags, in file order
};

std::string stampText(const SegmentStamp &stamp);
// false when text is not a stamp.
bool parseStamp(const std::string &text, SegmentStamp *stamp);

// The frame count and digest of path's first video stream, as a stamp holds them; "" or why not.
std::string readVideoDigest(const std::string &path, long *frames, std::string *digest);
// The stamp path carries; "" or why there is none.
std::string readSegmentStamp(const std::string &path, SegmentStamp *stamp);

// "" when every video frame of path decodes without error and there are expected of them, else
// which do not.
std::string decodesWhole(const std::string &path, long expected);
// Copies source's video to destination (no re-encoding) with the stamp, its frames and digest
// filled in from source, once its frames decode; "" or what failed.
std::string writeStampedSegment(const std::string &source, const std::string &destination, SegmentStamp stamp);

}  // namespace orvalis::app
