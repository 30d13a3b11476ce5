#pragma once
// The engine's programs as the draws ask for them: built by eng_init, or, when the host has
// deferred them (eng_deferPrograms), each at the first draw that needs it, so that a stitch
// compiles only the programs of its path, and one rendered on the CPU compiles none.

#include "render/engine_context.h"

namespace orvalis {

// Whether the programs are there or will be made at first use: false before eng_init.
bool programsAvailable(const EngineContext &context);

// The shared vertex shader, compiled now if it is not yet.
GLuint vertexShaderOf(EngineContext &context);

enum class RemapText { Plain, Cropped, Extended };
const ShaderProgram &remapProgramOf(EngineContext &context, RemapText text);
// The remap text of a wider kernel; null for a kernel that has none (bilinear).
const ShaderProgram *sharpRemapProgramOf(EngineContext &context, Interpolation kernel);
const ShaderProgram &bandProgramOf(EngineContext &context, bool inner, int strip);
const ShaderProgram &soloProgramOf(EngineContext &context);

}  // namespace orvalis
