// Remap tables: per texel of the camera's longitude-latitude grid, the source-image position
// as two 16-bit fractions. Everything that depends only on the row (latitude) or only on the
// column (longitude) is computed once; the rest runs four texels at a time where the processor
// has the vector units for it (remap_row_avx2.cpp), else texel by texel (remap_texel.h).

#include "geometry/lens.h"
#include "geometry/load_threads.h"
#include "geometry/masks.h"
#include "geometry/parallax_remap.h"
#include "geometry/remap_texel.h"

#include <GL/glew.h>

#include <cmath>
#include <memory>
#include <new>

namespace orvalis {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "texels are uploaded as bytes of little-endian words: R, G = y16, B, A = x16");

RemapFrame remapFrameOf(const Camera &camera)
{
    const double a = camera.distA, b = camera.distB, c = camera.distC;
    return {std::cos(camera.pitch), std::sin(camera.pitch), std::cos(camera.roll), std::sin(camera.roll),
            a,  b,  c,  1.0 - a - b - c, hidesTexels(camera)};
}

void fillRemapColumns(const Camera &camera, const RemapFrame &f, RemapColumns *columns)
{
    for (int j = 0; j < kRemapSize; ++j) {
        const double longitude = (j + 0.5) * camera.lonSpan / kRemapSize - camera.lonSpan / 2;
        const double sinLon = std::sin(longitude), cosLon = std::cos(longitude);
        columns->cosRollSinLon[j] = f.cosRoll * sinLon;
        columns->sinRollSinLon[j] = f.sinRoll * sinLon;
        columns->sinPitchCosLon[j] = f.sinPitch * cosLon;
        columns->cosPitchCosLon[j] = f.cosPitch * cosLon;
    }
}

RemapRow remapRowOf(const Camera &camera, const RemapFrame &f, int i)
{
    const double latitude = camera.latMin + (camera.latMax - camera.latMin) * (i + 0.5) / kRemapSize;
    const double tanLat = std::tan(latitude);
    return {f.cosPitch * tanLat, f.sinPitch * tanLat};
}

void computeRemapTable(const Camera &camera, uint32_t *words) { fillRemapTable(camera, words, true, false); }

void fillRemapTable(const Camera &camera, uint32_t *words, bool vector, bool spread)
{
    RemapColumns columns;  // 64 KiB
    const RemapFrame frame = remapFrameOf(camera);
    fillRemapColumns(camera, frame, &columns);
    const ParallaxColumns parallax = parallaxColumnsOf(camera);  // empty for a lens at the centre
    const auto rows = [&](int64_t begin, int64_t end) {
        for (int i = static_cast<int>(begin); i < static_cast<int>(end); ++i) {
            const RemapRow row = remapRowOf(camera, frame, i);
            uint32_t *out = words + static_cast<size_t>(i) * kRemapSize;
            if (!parallax.empty())
                fillParallaxRow(camera, frame, parallax, i, out);
            else if (!vector || !remapRowVector(camera, frame, columns, row, out))
                for (int j = 0; j < kRemapSize; ++j)
                    out[j] = remapTexel(camera, frame, columns, j, row);
            maskRemapRow(camera, i, out);
        }
    };
    // Rows are independent: eng_load spreads them over the threads the host allowed. Others may
    // already be running on those threads (the CPU stitch's map), so they compute on their own.
    if (spread)
        runLoadRange(kRemapSize, rows);
    else
        rows(0, kRemapSize);
}

bool buildRemapTexture(Camera &camera)
{
    std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[static_cast<size_t>(kRemapSize) * kRemapSize]);
    if (!words)
        return false;
    fillRemapTable(camera, words.get(), true, true);
    glBindTexture(GL_TEXTURE_2D, camera.remapTexture);
    // CROP MARKING: the remap pass samples texel centres; nearest keeps a hidden texel's zero
    // bytes from mixing with a neighbour's position.
    const GLint filter = hidesTexels(camera) ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kRemapSize, kRemapSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, words.get());
    return true;
}

}  // namespace orvalis
