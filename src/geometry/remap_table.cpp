// Remap tables: per texel of the camera's longitude-latitude grid, the source-image position
// as two 16-bit fractions. Everything that depends only on the row (latitude) or only on the
// column (longitude) is computed once; the rest runs four texels at a time where the processor
// has the vector units for it (remap_row_avx2.cpp), else texel by texel (remap_texel.h).

#include "geometry/lens.h"
#include "geometry/load_threads.h"
#include "geometry/masks.h"
#include "geometry/parallax_remap.h"
#include "geometry/remap_table_cache.h"
#include "geometry/remap_texel.h"

#include <GL/glew.h>

#include <cmath>
#include <functional>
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

namespace {

// Rows of one camera's table into words: what depends only on the column is computed once, then
// any range of rows on any thread.
class TableRows {
public:
    TableRows(const Camera &camera, uint32_t *words, bool vector)
        : camera_(camera), words_(words), vector_(vector), frame_(remapFrameOf(camera)),
          columns_(new RemapColumns), parallax_(parallaxColumnsOf(camera))  // parallax: empty for a lens at the centre
    {
        fillRemapColumns(camera, frame_, columns_.get());
    }
    void operator()(int64_t begin, int64_t end) const
    {
        for (int i = static_cast<int>(begin); i < static_cast<int>(end); ++i) {
            const RemapRow row = remapRowOf(camera_, frame_, i);
            uint32_t *out = words_ + static_cast<size_t>(i) * kRemapSize;
            if (!parallax_.empty())
                fillParallaxRow(camera_, frame_, parallax_, i, out);
            else if (!vector_ || !remapRowVector(camera_, frame_, *columns_, row, out))
                for (int j = 0; j < kRemapSize; ++j)
                    out[j] = remapTexel(camera_, frame_, *columns_, j, row);
            maskRemapRow(camera_, i, out);
        }
    }

private:
    const Camera &camera_;
    uint32_t *words_;
    bool vector_;
    RemapFrame frame_;
    std::unique_ptr<RemapColumns> columns_;  // 64 KiB
    ParallaxColumns parallax_;
};

void uploadRemapTable(const Camera &camera, const uint32_t *words)
{
    glBindTexture(GL_TEXTURE_2D, camera.remapTexture);
    // CROP MARKING: the remap pass samples texel centres; nearest keeps a hidden texel's zero
    // bytes from mixing with a neighbour's position.
    const GLint filter = hidesTexels(camera) ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kRemapSize, kRemapSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, words);
}

using TableBuffer = std::unique_ptr<uint32_t[]>;
TableBuffer newTable() { return TableBuffer(new (std::nothrow) uint32_t[static_cast<size_t>(kRemapSize) * kRemapSize]); }

}  // namespace

void fillRemapTable(const Camera &camera, uint32_t *words, bool vector, bool spread)
{
    const TableRows rows(camera, words, vector);
    // Rows are independent: eng_load spreads them over the threads the host allowed. Others may
    // already be running on those threads (the CPU stitch's map), so they compute on their own.
    if (spread)
        runLoadRange(kRemapSize, std::cref(rows));
    else
        rows(0, kRemapSize);
}

bool buildRemapTexture(Camera &camera)
{
    // A table kept from the load no longer holds for this camera.
    if (cameras && &camera >= cameras && &camera < cameras + cameraCount)
        dropRemapTable(static_cast<int>(&camera - cameras));
    const TableBuffer words = newTable();
    if (!words)
        return false;
    fillRemapTable(camera, words.get(), true, true);
    uploadRemapTable(camera, words.get());
    return true;
}

bool buildRemapTextures(Camera *rig, int count)
{
    if (count <= 0)
        return true;
    // Camera i + 1's table is computed on the load's threads while this thread uploads camera
    // i's, which only it can do (the GL context is its own). The tables are kept for the CPU
    // stitch's map (remap_table_cache.h).
    TableBuffer ready = newTable();
    if (!ready)
        return false;
    fillRemapTable(rig[0], ready.get(), true, true);
    for (int i = 0; i < count; ++i) {
        const auto upload = [&] { uploadRemapTable(rig[i], ready.get()); };
        TableBuffer next;
        if (i + 1 < count) {
            next = newTable();
            if (!next)
                return false;
            const TableRows rows(rig[i + 1], next.get(), true);
            runLoadRangeBeside(kRemapSize, std::cref(rows), upload);
        } else {
            upload();
        }
        keepRemapTable(static_cast<int>(&rig[i] - rig), std::move(ready));
        ready = std::move(next);
    }
    return true;
}

}  // namespace orvalis
