#pragma once
// The video stream of the source reader. Native type: subtype of the codec, frame size and the
// container's average frame rate. Current types that decode: NV12 (Y plane then interleaved UV,
// both unpadded; for odd sizes the UV plane holds (width / 2) x (height / 2) pairs and the buffer
// is filled up to width x height x 1.5 bytes, rounded up) and RGB32 (BGRA, bottom row first).
// The native type carries Key::Rotation, the clockwise quarter turns (0, 90, 180, 270
// degrees) that the file's display matrix asks for. With upright, frames come turned by it and
// the frame size is the turned one, as a player shows the video.

#include "video/media/reader_stream.h"

#include <memory>

namespace orvalis::media {

std::unique_ptr<ReaderStream> makeVideoStream(Demuxer &demuxer, int index, bool frameThreads, bool upright = false);

}  // namespace orvalis::media
