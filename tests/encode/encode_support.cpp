/*
 * Draws test pictures whose content can be checked after lossy encoding, and reads finished files
 * back through command-line tools. patternPicture() writes the marks that patternFrameNumber() and
 * redBlockAtTopLeft() look for, so their positions and colour limits have to change together. The
 * file readers all go through runCommand() and parse what it captured; they do not look at the
 * exit status, so a failed command shows up as missing or empty results. Paths are put in single
 * quotes and must not contain one.
 */
#include "encode_support.h"

#include "video/media/startup.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sstream>

namespace orvalis::test {
namespace {

// Frame numbers repeat after 256: frame 256 is drawn, and read back, as 0.
constexpr int bits = 8;

void put(std::vector<uint8_t> &picture, int width, int x, int y, uint8_t b, uint8_t g, uint8_t r)
{
    uint8_t *pixel = &picture[(static_cast<size_t>(y) * width + x) * 4];
    pixel[0] = b;
    pixel[1] = g;
    pixel[2] = r;
    pixel[3] = 255;
}

const uint8_t *pixelAt(const uint8_t *bgra, int width, int x, int y)
{
    return bgra + (static_cast<size_t>(y) * width + x) * 4;
}

}  // namespace

std::vector<uint8_t> patternPicture(int width, int height, int frame)
{
    std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // At width 320 each block is 40 pixels wide, and x = 0 to 39 takes bit 7. Frame 5
            // (00000101) lights the sixth and eighth blocks.
            if (y < height / 8) {
                int bit = (frame >> (bits - 1 - x * bits / width)) & 1;
                uint8_t level = bit ? 225 : 30;
                put(picture, width, x, y, level, level, level);
            } else if (y < height / 4 && x < width / 4) {
                put(picture, width, x, y, 40, 40, 210);
            } else {
                // Red runs from 90 to 149 and changes with each frame, yet stays under the 160
                // that redBlockAtTopLeft() takes for the red block.
                put(picture, width, x, y, static_cast<uint8_t>(40 + 150 * x / width),
                    static_cast<uint8_t>(40 + 150 * y / height), static_cast<uint8_t>(90 + (frame * 7) % 60));
            }
        }
    return picture;
}

std::vector<uint8_t> bottomUp(const std::vector<uint8_t> &topDown, int width, int height)
{
    std::vector<uint8_t> flipped(topDown.size());
    const size_t row = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::copy_n(&topDown[y * row], row, &flipped[(height - 1 - y) * row]);
    return flipped;
}

// Samples one pixel in the middle of each block, away from edges that compression blurs: at
// 320x240, x = 20, 60 and so on to 300, at y = 15. The drawn levels 225 and 30 leave a margin of
// 45 and 40 to the limits.
int patternFrameNumber(const uint8_t *bgra, int width, int height)
{
    int number = 0;
    for (int bit = 0; bit < bits; ++bit) {
        const uint8_t *pixel = pixelAt(bgra, width, (2 * bit + 1) * width / (2 * bits), height / 16);
        int level = (pixel[0] + pixel[1] + pixel[2]) / 3;
        if (level > 180)
            number = number * 2 + 1;
        else if (level < 70)
            number = number * 2;
        else
            return -1;
    }
    return number;
}

// At 320x240 it samples (40, 45), the middle of the block, and (280, 45). A picture upside down
// shows gradient at the first point; a mirrored one is red at the second.
bool redBlockAtTopLeft(const uint8_t *bgra, int width, int height)
{
    const uint8_t *left = pixelAt(bgra, width, width / 8, height * 3 / 16);
    const uint8_t *right = pixelAt(bgra, width, width * 7 / 8, height * 3 / 16);
    return left[2] > 160 && left[1] < 90 && right[2] < 160;
}

double psnr(const uint8_t *a, const uint8_t *b, size_t bytes)
{
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i < bytes; ++i) {
        if (i % 4 == 3)
            continue;  // alpha
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++count;
    }
    // Identical input would divide by zero below, and so would empty input, which also gives 100.
    // For scale, a difference of 1 in every colour byte gives about 48.1 dB.
    if (sum == 0)
        return 100.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / count));
}

std::string runCommand(const std::string &command, int *exitStatus)
{
    std::string output;
    // The empty standard input keeps ffmpeg from reading the terminal for key commands. Only
    // standard output is captured; error messages go to the test's own stderr.
    FILE *pipe = popen((command + " </dev/null").c_str(), "r");
    if (!pipe) {
        if (exitStatus)
            *exitStatus = -1;
        return output;
    }
    char chunk[65536];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, got);
    int status = pclose(pipe);
    // A command ended by a signal has no exit code and reports -1, as does a pipe that could not
    // be opened.
    if (exitStatus)
        *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

std::map<std::string, std::string> probeStream(const std::string &path, const std::string &stream)
{
    std::map<std::string, std::string> values;
    std::string text = runCommand("ffprobe -v error -count_frames -select_streams " + stream +
                                  " -show_entries stream:format=format_name -of default=nw=1 '" + path + "'");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        size_t equals = line.find('=');
        // emplace keeps the first value of a repeated key. A stream that does not exist leaves its
        // keys out, so test with count(): operator[] gives an empty string, on which std::stod
        // throws.
        if (equals != std::string::npos)
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return values;
}

std::vector<double> packetTimes(const std::string &path, const std::string &stream)
{
    std::vector<double> times;
    std::istringstream lines(runCommand("ffprobe -v error -select_streams " + stream +
                                        " -show_entries packet=pts_time -of csv=p=0 '" + path + "'"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            times.push_back(std::stod(line));
    return times;
}

std::vector<std::string> packetHashes(const std::string &path, const std::string &stream)
{
    std::vector<std::string> hashes;
    // A packet with side data spreads over several lines: take the hashes wherever they are.
    const std::string text = runCommand("ffprobe -v error -select_streams " + stream +
                                        " -show_data_hash md5 -show_entries packet=data_hash -of csv=p=0 '" + path +
                                        "'");
    for (size_t at = text.find("MD5:"); at != std::string::npos; at = text.find("MD5:", at + 4))
        hashes.push_back(text.substr(at + 4, 32));
    return hashes;
}

std::vector<std::vector<uint8_t>> decodeFrames(const std::string &path, int width, int height)
{
    std::string bytes = runCommand("ffmpeg -v error -i '" + path + "' -map 0:v:0 -f rawvideo -pix_fmt bgra -");
    // ffmpeg is not told to scale, so width and height must be the video's own size or the cuts
    // fall inside pictures. An incomplete picture at the end is dropped.
    const size_t frameBytes = static_cast<size_t>(width) * height * 4;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        frames.emplace_back(bytes.begin() + at, bytes.begin() + at + frameBytes);
    return frames;
}

std::vector<int16_t> decodeAudio(const std::string &path, int sampleRate)
{
    // aresample fills gaps and a late start with silence, counted from time zero, so a sample's
    // index divided by the rate is its time in the file.
    std::string bytes = runCommand("ffmpeg -v error -i '" + path + "' -map 0:a:0 -af aresample=async=1:first_pts=0 -f s16le -ac 1 -ar " +
                                   std::to_string(sampleRate) + " -");
    std::vector<int16_t> samples(bytes.size() / 2);
    // The bytes are little-endian; going through uint8_t stops a negative low byte from spreading
    // its sign over the high one.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

// The first of equally loud samples wins. Empty input also gives 0, so callers have to check for
// that themselves.
size_t loudestSample(const std::vector<int16_t> &samples)
{
    size_t loudest = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (std::abs(samples[i]) > std::abs(samples[loudest]))
            loudest = i;
    return loudest;
}

MediaPlatform::MediaPlatform() { media::startMediaPlatform(); }

MediaPlatform::~MediaPlatform() { media::stopMediaPlatform(); }

}  // namespace orvalis::test
