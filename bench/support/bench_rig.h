#pragma once
// The render benchmarks' common stage: a four-fisheye rig loaded into the engine and NV12 frames
// of a busy pattern as GL textures.

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::bench {

// A 2D texture of the given format, linear filtering, edges clamped.
GLuint makeTexture(GLenum format, int width, int height, const std::vector<uint8_t> &data);

// Loads four fisheyes of frameSize x frameSize a quarter turn apart, with the given field of view
// and b distortion term, through a temporary .pto named after tag. False when no temporary file
// could be made; otherwise *result is eng_load's result.
bool loadQuarterTurnRig(const char *tag, int frameSize, int fieldOfView, double b, int32_t *result);

// Writes the load benchmarks' project into a new temporary folder named after tag: four 190-degree
// full-frame fisheyes of 1920 x 1920 a quarter turn apart, with a little lens distortion and shift.
// Returns its path, or "" when nothing could be written; the caller removes the file and folder.
std::string writeFourFisheyeProject(const char *tag);

// Four NV12 frames of a busy pattern: [luma 0..3, chroma 0..3].
std::vector<uint32_t> patternFrameTextures(int frameSize);

}  // namespace orvalis::bench
