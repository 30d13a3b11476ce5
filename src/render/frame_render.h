#pragma once
// The per-frame render behind eng_render: per camera a remap pass into the intermediate, then the
// projection of its longitude range into the output, feathered into its neighbours.

#include "geometry/camera.h"

#include <GL/glew.h>

#include <cstdint>
#include <functional>

namespace orvalis {

// Fractions of a blend-band half, measured from the seam, that bound its five strips.
extern const double BAND_FRACTIONS[6];

// Resamples the camera's frame into the intermediate and rebuilds its mipmaps; raw leaves out the
// photometric correction (for measuring the cameras as they are).
void remapPass(const Camera &camera, GLuint luma, GLuint chroma, bool raw);
void renderCamera(const Camera &camera, GLuint output, GLuint luma, GLuint chroma, int32_t layout,
                  float verticalScale);
// Sets the viewport of each view of the layout in turn and calls draw(view) for it.
void forEachView(int32_t layout, float verticalScale, const std::function<void(int)> &draw);
void projectView(const Camera &camera, int view, float verticalScale);
// The five strips of one band half from seam over the signed width; inner = true for the set whose
// weight rises to 1 away from the seam.
void drawBand(const Camera &camera, double seam, double width, bool inner, float verticalScale);
void drawSolo(const Camera &camera, double start, double end, float verticalScale);

}  // namespace orvalis
