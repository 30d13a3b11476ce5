#pragma once
// Decoded frames into the layouts the engine takes, in one contiguous buffer without padding:
// NV12 is the Y plane then the interleaved UV plane, top row first (for an odd width or height
// the UV plane holds (width / 2) x (height / 2) pairs); RGB32 is BGRA, bottom row first. Every
// frame is scaled to the output size (before its turn), so a stream that changes size mid-way
// still fills the announced layout.

#include "video/media/ffmpeg_ptr.h"
#include "video/media/media_error.h"

#include <cstdint>

namespace orvalis::media {

enum class PixelLayout { Nv12, Rgb32 };

struct ConvertTarget {
    PixelLayout layout = PixelLayout::Nv12;
    int width = 0, height = 0;  // after the turn
    int rotation = 0;           // clockwise degrees each frame is turned
    AVColorSpace matrix = AVCOL_SPC_SMPTE170M;  // the matrix the output is in
    bool fullRange = false;
};

// Bytes one frame of the target takes (NV12 rounded up).
size_t frameBytes(const ConvertTarget &target);

class FrameConverter {
public:
    explicit FrameConverter(const ConvertTarget &target) : target_(target) {}
    // Writes frame into data (frameBytes(target) bytes, plus slack past them).
    Status convert(const AVFrame *frame, uint8_t *data);

private:
    void keepColour(AVPixelFormat source);
    // Straight into the buffer: RGB32, or NV12 of even sides.
    Status direct(const AVFrame *frame, uint8_t *data);
    Status oddNv12(const AVFrame *frame, uint8_t *data);
    Status turned(const AVFrame *frame, uint8_t *data);
    Status scaleAside(const AVFrame *frame, int width, int height);

    ConvertTarget target_;
    SwsPtr scaler_;
    FramePtr scratch_;
};

}  // namespace orvalis::media
