#pragma once
// Display rotation of a video stream (its display matrix side data) and the quarter turns of
// a decoded plane that honour it.

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace orvalis::media {

// Clockwise degrees a player turns the stream's frames: 0, 90, 180 or 270. Angles that are not
// quarter turns, and mirrored matrices, give 0 (frames are used as stored).
int displayRotation(const AVStream *stream);

// Writes the plane from (width x height elements of elementBytes, rows of fromStride bytes)
// turned clockwise by rotation into to (toWidth x toHeight elements, rows of toStride bytes,
// which may be negative to write bottom-up). toWidth and toHeight are at most the turned sizes.
void turnPlane(const uint8_t *from, int fromStride, int width, int height, int elementBytes, uint8_t *to,
               int toStride, int toWidth, int toHeight, int rotation);

}  // namespace orvalis::media
