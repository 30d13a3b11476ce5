#pragma once
// The source videos of the encoder tests, made once per test binary with the ffmpeg program.

#include <string>

namespace orvalis::test {

struct EncoderMedia {
    std::string camera30;    // 320x240, 30 fps, 5 s, AAC 48 kHz stereo: quiet tone, a click at 3.0 s
    std::string camera2997;  // 320x240, 30000/1001 fps, 1 s, no audio
    std::string camera25;    // 320x240, 25 fps, 1 s, no audio
    std::string mp3Audio;    // 320x240, 30 fps, 5 s, MP3 audio with the click at 3.0 s
    std::string mono44k;     // 320x240, 30 fps, 5 s, AAC 44.1 kHz mono with the click at 3.0 s
    std::string notVideo;    // text named .mp4
};

// Made on first use; a failed ffmpeg run fails the calling test.
const EncoderMedia &encoderMedia();

}  // namespace orvalis::test
