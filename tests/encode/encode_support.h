#pragma once
// Helpers of the encoder tests: a picture that shows orientation and frame number, reading files
// back with the ffprobe and ffmpeg programs, and the media platform started for a test's length.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvalis::test {

// The test picture, top row first, BGRA: a smooth gradient, the frame number in binary across the
// top eighth (8 blocks, most significant bit left, light for 1) and a red block at the left of
// the second eighth.
std::vector<uint8_t> patternPicture(int width, int height, int frame);
// The same picture with its rows in RGB32 order (bottom row first).
std::vector<uint8_t> bottomUp(const std::vector<uint8_t> &topDown, int width, int height);
// Frame number read from a top-down BGRA picture; -1 when a block is neither light nor dark.
int patternFrameNumber(const uint8_t *bgra, int width, int height);
// True when the red block is at the top left, where the pattern puts it.
bool redBlockAtTopLeft(const uint8_t *bgra, int width, int height);
// PSNR of the colour channels in dB (100 for identical pictures).
double psnr(const uint8_t *a, const uint8_t *b, size_t bytes);

// Standard output of a shell command; exitStatus receives its status when not null.
std::string runCommand(const std::string &command, int *exitStatus = nullptr);
// key=value pairs of one stream ("v:0", "a:0") as ffprobe prints them, plus format_name.
std::map<std::string, std::string> probeStream(const std::string &path, const std::string &stream);
// Presentation times (seconds) of the packets of one stream, in file order.
std::vector<double> packetTimes(const std::string &path, const std::string &stream);
// MD5 hashes of the packets of one stream, in file order.
std::vector<std::string> packetHashes(const std::string &path, const std::string &stream);
// Every frame of the first video stream, decoded to top-down BGRA at width x height.
std::vector<std::vector<uint8_t>> decodeFrames(const std::string &path, int width, int height);
// The first audio stream decoded to mono 16-bit samples at the given rate.
std::vector<int16_t> decodeAudio(const std::string &path, int sampleRate);
// Index of the loudest sample.
size_t loudestSample(const std::vector<int16_t> &samples);

// The media platform started for the scope's length.
class MediaPlatform {
public:
    MediaPlatform();
    ~MediaPlatform();
    MediaPlatform(const MediaPlatform &) = delete;
    MediaPlatform &operator=(const MediaPlatform &) = delete;
};

}  // namespace orvalis::test
