#pragma once
// How the stitch command encodes: --encoder, --crf, --bitrate, --preset, --gop. A stitch that
// names none encodes at constant quality with the encoder's fast real-time preset (x264's without
// B-frames, x265's with them); a farm plan carries the settings so that every segment encodes the same.

#include "output/output_codec.h"

#include <cstdint>
#include <string>

namespace orvalis::app {

// Constant quality unless a bit rate is asked for: CRF 20 for H.264 at x264's veryfast (superfast,
// the real-time preset, spends several times the bits on a grainy picture at the same CRF), 22
// for HEVC at x265's ultrafast; bench/README.md has the figures.
constexpr int kDefaultH264Crf = 20;
constexpr int kDefaultHevcCrf = 22;
constexpr const char *kDefaultX264Preset = "veryfast";
constexpr const char *kDefaultX265Preset = "ultrafast";

struct EncoderSettings {
    std::string encoder;   // FFmpeg's encoder name; "" for the machine's first of the codec
    int crf = -1;          // -1: the default for the codec (unless bitRate is set)
    int64_t bitRate = 0;   // bits per second; 0 for constant quality
    std::string preset;    // "" for the default (x264 veryfast, x265 ultrafast; other encoders their own)
    int gop = 0;           // frames between key frames; 0 for the encoder's default
    bool bFrames = true;   // B-frames allowed (no zero-latency tuning)
};

// Bits per second of "20M", "8000k", "2.5M" or "12000000"; throws UsageError for anything else.
int64_t bitRateFromText(const std::string &text);

// Whether FFmpeg's encoder of that name encodes HEVC (else H.264).
bool encodesHevc(const std::string &encoder);

// The encoders that open here, comma-separated ("libx264,libx265").
std::string openingEncoderNames();

// The codec choice with the named encoder's codec: H.264 or HEVC when none was asked for; throws
// UsageError when the encoder does not encode the codec asked for.
CodecChoice withEncoder(const CodecChoice &choice, const EncoderSettings &settings);

// Hands the settings to the engine for the next initEncoder of encoderType (an ENCODER_ value).
// Throws UsageError for an encoder that does not open here, naming those that do.
void applyEncoderSettings(const EncoderSettings &settings, int encoderType);

}  // namespace orvalis::app
