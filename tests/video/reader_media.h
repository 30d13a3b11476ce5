#pragma once
// The media files that the video tests share, made once per test binary with the ffmpeg program.

#include "media_files.h"

#include <string>

namespace orvalis::test {

struct ReaderMedia {
    std::string h264At30;       // 320x240, 30 fps, 60 frames, key frame every 10, AAC 48 kHz stereo
    std::string h264At2997;     // 320x240, 30000/1001 fps, 45 frames, no audio
    std::string oddSize;        // 321x241, 30 fps, 20 frames
    std::string rawStream;      // raw H.264 elementary stream, 25 fps, 30 frames: no container duration
    std::string lateStart;      // video whose first frame is at 0.5 s
    std::string transportStream; // MPEG-TS whose clock starts at 10 s, its video 0.5 s after its audio
    std::string audioOnly;      // AAC in MP4
    std::string truncated;      // first half of a 60-frame MP4 whose index comes first
    std::string truncatedPlain; // first half of h264At30, whose index is at the end
    std::string notVideo;       // text named .mp4
    std::string textFile;       // text named .txt (FFmpeg's ANSI-art demuxer would take it)
    std::string emptyFile;      // zero bytes
    std::string nonAscii;       // a copy of h264At30 under a name with non-ASCII characters
    std::string directory;
};

// Made on first use; a failed ffmpeg run fails the calling test.
const ReaderMedia &readerMedia();

}  // namespace orvalis::test
