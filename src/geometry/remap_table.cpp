// Remap tables: per texel of the camera's longitude-latitude grid, the source-image position
// as two 16-bit fractions. Everything that depends only on the row (latitude) or only on the
// column (longitude) is computed once; the texel loop keeps the formula's own operations in
// the same order, so its results equal a direct per-texel evaluation bit for bit.

#include "geometry/lens.h"

#include <GL/glew.h>

#include <array>
#include <cmath>
#include <memory>
#include <new>

namespace orvalis {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "texels are uploaded as bytes of little-endian words: R, G = y16, B, A = x16");

// The longitude terms of one column.
struct ColumnTerms {
    double cosRollSinLon;
    double sinRollSinLon;
    double sinPitchCosLon;
    double cosPitchCosLon;
};

// Fractions outside the image are pinned to its edge, so that no value wraps into another.
uint32_t toFraction16(double value)
{
    const double clamped = value > 0.0 ? (value < 1.0 ? value : 1.0) : 0.0;  // NaN too goes to 0
    return static_cast<uint32_t>(clamped * 65535.0);
}

}  // namespace

void computeRemapTable(const Camera &camera, uint32_t *words)
{
    std::array<ColumnTerms, kRemapSize> columns;
    const double cosRoll = std::cos(camera.roll), sinRoll = std::sin(camera.roll);
    const double cosPitch = std::cos(camera.pitch), sinPitch = std::sin(camera.pitch);
    for (int j = 0; j < kRemapSize; ++j) {
        const double longitude = (j + 0.5) * camera.lonSpan / kRemapSize - camera.lonSpan / 2;
        const double sinLon = std::sin(longitude), cosLon = std::cos(longitude);
        columns[j] = {cosRoll * sinLon, sinRoll * sinLon, sinPitch * cosLon, cosPitch * cosLon};
    }

    // One pass on the calling thread: the engine starts no threads of its own outside the media layer.
    const double a = camera.distA, b = camera.distB, cc = camera.distC, d = 1.0 - a - b - cc;
    const bool cropped = camera.crop.shape != CropShape::None;
    for (int i = 0; i < kRemapSize; ++i) {
        const double latitude = camera.latMin + (camera.latMax - camera.latMin) * (i + 0.5) / kRemapSize;
        const double tanLat = std::tan(latitude);
        const double cosPitchTanLat = cosPitch * tanLat;
        const double sinPitchTanLat = sinPitch * tanLat;
        uint32_t *row = words + static_cast<size_t>(i) * kRemapSize;
        for (int j = 0; j < kRemapSize; ++j) {
            const ColumnTerms &col = columns[j];
            const double U = cosPitchTanLat - col.sinPitchCosLon;
            const double S = col.cosRollSinLon - sinRoll * U;
            const double V = cosRoll * U + col.sinRollSinLon;
            const double F = col.cosPitchCosLon + sinPitchTanLat;
            const double q = std::sqrt(S * S + V * V);
            const double r = std::atan2(q, F) * camera.angleToRadius;
            const double R = r * (((a * r + b) * r + cc) * r + d);
            double X = camera.shiftX, Y = camera.shiftY;  // on the optical axis
            if (q != 0.0) {
                X = R * S / q + camera.shiftX;
                Y = R * V / q + camera.shiftY;
            }
            const double x = X * camera.scaleX + camera.centerX;
            const double y = Y * camera.scaleY + camera.centerY;
            // CROP MARKING: a cropped camera's texels that it does not see (the same test as
            // projectToImage: lens limits, image, crop) hold kHiddenTexel, so they add nothing.
            if (cropped && (r > camera.idealRadiusLimit || X * X + Y * Y > camera.imageRadiusLimitSq ||
                            !insideCrop(camera, x, y))) {
                row[j] = kHiddenTexel;
                continue;
            }
            row[j] = toFraction16(x) << 16 | toFraction16(y);
        }
    }
}

bool buildRemapTexture(Camera &camera)
{
    std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[static_cast<size_t>(kRemapSize) * kRemapSize]);
    if (!words)
        return false;
    computeRemapTable(camera, words.get());
    glBindTexture(GL_TEXTURE_2D, camera.remapTexture);
    // CROP MARKING: the remap pass samples texel centres; nearest keeps a hidden texel's zero
    // bytes from mixing with a neighbour's position.
    const GLint filter = camera.crop.shape != CropShape::None ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kRemapSize, kRemapSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, words.get());
    return true;
}

}  // namespace orvalis
