#pragma once
// Which encoder an output gets: by the file's extension, the codec asked for and, for the
// containers that take both H.264 and HEVC, the frame size. H.264 stops where its level 5.2
// stops, the highest that phones and headsets decode; larger frames go to HEVC.

#include <string>

namespace orvalis::app {

// Widest output that gets H.264 when no codec is asked for.
constexpr int kWidestDefaultH264 = 4096;

struct CodecChoice {
    int encoderType = -1;  // an ENCODER_ value, or -1: H.264 or HEVC by the frame size
    bool tenBit = false;   // HEVC Main10
};

// From the output's name, --codec ("" for none) and --bit-depth (8 or 10). Throws UsageError for a
// codec the container cannot hold, an unknown codec or 10-bit without HEVC.
CodecChoice chooseCodec(const std::string &output, const std::string &codec, int bitDepth);

// The ENCODER_ value for a frame size and rate. Throws UsageError when H.264 was asked for a frame
// beyond its level 5.2 limits, naming HEVC.
int resolveEncoder(const CodecChoice &choice, int width, int height, double frameRate);

// Why a frame of this size and rate is beyond H.264 level 5.2, or "" when it is within.
std::string h264LevelProblem(int width, int height, double frameRate);

// "H.264", "HEVC", "HEVC Main10", "WMV" or "NV12".
std::string encoderName(int encoderType);

}  // namespace orvalis::app
