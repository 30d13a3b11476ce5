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

struct TableJob {
    const Camera *camera;
    const ColumnTerms *columns;
    double cosPitch, sinPitch, cosRoll, sinRoll;
    double polynomialD;  // 1 - a - b - c
    uint32_t *words;
};

// Fractions outside the image are pinned to its edge, so that no value wraps into another.
uint32_t toFraction16(double value)
{
    const double clamped = value > 0.0 ? (value < 1.0 ? value : 1.0) : 0.0;  // NaN too goes to 0
    return static_cast<uint32_t>(clamped * 65535.0);
}

void computeRows(const TableJob &job, int firstRow, int endRow)
{
    const Camera &c = *job.camera;
    const double a = c.distA, b = c.distB, cc = c.distC, d = job.polynomialD;
    for (int i = firstRow; i < endRow; ++i) {
        const double latitude = c.latMin + (c.latMax - c.latMin) * (i + 0.5) / kRemapSize;
        const double tanLat = std::tan(latitude);
        const double cosPitchTanLat = job.cosPitch * tanLat;
        const double sinPitchTanLat = job.sinPitch * tanLat;
        uint32_t *row = job.words + static_cast<size_t>(i) * kRemapSize;
        for (int j = 0; j < kRemapSize; ++j) {
            const ColumnTerms &col = job.columns[j];
            const double U = cosPitchTanLat - col.sinPitchCosLon;
            const double S = col.cosRollSinLon - job.sinRoll * U;
            const double V = job.cosRoll * U + col.sinRollSinLon;
            const double F = col.cosPitchCosLon + sinPitchTanLat;
            const double q = std::sqrt(S * S + V * V);
            const double r = std::atan2(q, F) * c.angleToRadius;
            const double R = r * (((a * r + b) * r + cc) * r + d);
            double X = c.shiftX, Y = c.shiftY;  // on the optical axis
            if (q != 0.0) {
                X = R * S / q + c.shiftX;
                Y = R * V / q + c.shiftY;
            }
            const double x = X * c.scaleX + c.centerX;
            const double y = Y * c.scaleY + c.centerY;
            row[j] = toFraction16(x) << 16 | toFraction16(y);
        }
    }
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
    const TableJob job{&camera,  columns.data(), cosPitch, sinPitch, cosRoll, sinRoll,
                       1.0 - camera.distA - camera.distB - camera.distC, words};

    // One pass on the calling thread: the engine starts no threads of its own outside the media layer.
    computeRows(job, 0, kRemapSize);
}

bool buildRemapTexture(Camera &camera)
{
    std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[static_cast<size_t>(kRemapSize) * kRemapSize]);
    if (!words)
        return false;
    computeRemapTable(camera, words.get());
    glBindTexture(GL_TEXTURE_2D, camera.remapTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kRemapSize, kRemapSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, words.get());
    return true;
}

}  // namespace orvalis
