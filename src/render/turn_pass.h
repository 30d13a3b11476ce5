#pragma once
// The output turn on the GL render: the rig is stitched into an engine-owned picture of the
// output's size, which one draw per view then resamples into the host's output through the turn.

#include <GL/glew.h>

#include <cstdint>

namespace orvalis {

// Where eng_render should stitch: output itself when no turn is set, else the engine's picture
// (made or resized to the output size here).
GLuint turnStitchTarget(GLuint output);
// With a turn set, resamples the stitched picture into output, each view of the layout on its
// own; leaves the engine's framebuffer bound with output attached. Does nothing without a turn.
void finishTurn(GLuint stitched, GLuint output, int32_t layout, float verticalScale);
// Deletes the picture and the program; eng_clean and eng_init call it with the context current.
void releaseTurnPass();

}  // namespace orvalis
