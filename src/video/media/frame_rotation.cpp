/*
 * Reads a stream's display matrix as a clockwise quarter turn and applies such turns to pixel
 * planes. The turn walks the destination in tiles and looks up the stored element for each
 * position, so the destination size alone decides how much is written.
 */
#include "video/media/frame_rotation.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
}

namespace orvalis::media {

int displayRotation(const AVStream *stream)
{
    size_t size = 0;
    const uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    int32_t values[9];
    // Copied out because the side data is a plain byte pointer, while the maths below needs 32-bit
    // integers.
    std::memcpy(values, matrix, sizeof values);
    // A negative determinant is a mirror, which a turn cannot undo.
    if (static_cast<int64_t>(values[0]) * values[4] - static_cast<int64_t>(values[1]) * values[3] < 0)
        return 0;
    double counterClockwise = av_display_rotation_get(values);
    // FFmpeg answers NaN for a matrix it cannot take an angle from, and rounding that would give
    // no meaningful number.
    if (std::isnan(counterClockwise))
        return 0;
    long clockwise = std::lround(-counterClockwise);
    // The remainder of a negative number is negative in C++, hence the added 360: 90
    // counter-clockwise gives -90, then 270.
    clockwise = ((clockwise % 360) + 360) % 360;
    return clockwise % 90 == 0 ? static_cast<int>(clockwise) : 0;
}

namespace {

// Tiles keep both planes' rows in cache while one of them is walked across.
constexpr int tile = 64;

template <int bytes>
void turnTiles(const uint8_t *from, int fromStride, int width, int height, uint8_t *to, int toStride, int toWidth,
               int toHeight, int rotation)
{
    for (int y0 = 0; y0 < toHeight; y0 += tile)
        for (int x0 = 0; x0 < toWidth; x0 += tile)
            for (int y = y0; y < y0 + tile && y < toHeight; ++y) {
                // Widened before multiplying so that large planes do not overflow int; a negative
                // stride moves up the buffer.
                uint8_t *row = to + static_cast<ptrdiff_t>(y) * toStride;
                for (int x = x0; x < x0 + tile && x < toWidth; ++x) {
                    // The stored element that lands on (x, y) of the turned picture.
                    int sx, sy;
                    // For a stored 4 x 2 plane turned by 90, (0, 0) reads sx 0, sy 1: the
                    // bottom-left element becomes the top-left.
                    if (rotation == 90) {
                        sx = y;
                        sy = height - 1 - x;
                    } else if (rotation == 180) {
                        sx = width - 1 - x;
                        sy = height - 1 - y;
                    } else {
                        // Taken for every rotation other than 90 and 180. With 270, the same
                        // plane's (0, 0) reads sx 3, sy 0, the top-right element.
                        sx = width - 1 - y;
                        sy = x;
                    }
                    std::memcpy(row + x * bytes, from + static_cast<ptrdiff_t>(sy) * fromStride + sx * bytes, bytes);
                }
            }
}

}  // namespace

void turnPlane(const uint8_t *from, int fromStride, int width, int height, int elementBytes, uint8_t *to,
               int toStride, int toWidth, int toHeight, int rotation)
{
    switch (elementBytes) {
    case 1: turnTiles<1>(from, fromStride, width, height, to, toStride, toWidth, toHeight, rotation); break;
    case 2: turnTiles<2>(from, fromStride, width, height, to, toStride, toWidth, toHeight, rotation); break;
    // Any size other than 1 or 2 is copied as 4 bytes.
    default: turnTiles<4>(from, fromStride, width, height, to, toStride, toWidth, toHeight, rotation); break;
    }
}

}  // namespace orvalis::media
