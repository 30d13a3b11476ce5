#pragma once
// Test media made with the ffmpeg program: temporary directories, files made from ffmpeg
// arguments, and the frame-number pattern that tells which frame a picture holds.

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::test {

// A fresh directory under the system's temporary directory, removed with its files at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Names of the entries in it, "." and ".." left out.
    std::vector<std::string> list() const;

private:
    std::string path_;
};

// Runs `ffmpeg -y -loglevel error <ffmpegArgs> <path>`; true when it exited with status 0.
// ffmpegArgs is passed to the shell as written (quote filter graphs).
bool makeVideo(const std::string &path, const std::string &ffmpegArgs);

// Input arguments of a synthetic video of frameCount frames whose top quarter carries the frame
// number in binary (frameNumberBits blocks, most significant bit left; 235 for 1, 16 for 0) above
// a moving luma and chroma texture. Follow with encoder arguments, e.g. "-c:v libx264".
constexpr int frameNumberBits = 8;
std::string numberedVideoInput(int width, int height, const std::string &rate, int frameCount);
// Input arguments of a sine tone of the given length and rate.
std::string toneInput(double seconds, int sampleRate, double frequency = 440.0);

// Reads the frame number back from a top-down 8-bit luma plane (any row stride).
int frameNumberFromLuma(const uint8_t *luma, int width, int height, int stride);

// UTF-16 form of a UTF-8 path.
std::u16string widePath(const std::string &path);

// Writes the first fraction (0..1) of the file at from to the path to.
bool truncateCopy(const std::string &from, const std::string &to, double fraction);

}  // namespace orvalis::test
