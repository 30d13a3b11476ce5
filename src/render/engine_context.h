#pragma once
// The engine's one rendering context: output settings, the GL objects every frame needs and the
// twelve programs. Lives for the whole module; eng_init fills it and eng_clean empties it.

#include "render/cpu_renderer.h"
#include "render/intermediate_size.h"
#include "render/resampling_kernel.h"
#include "render/shader_program.h"
#include "render/shader_store.h"

#include "geometry/camera.h"

#include <GL/glew.h>

#include <cstdint>
#include <memory>

namespace orvalis {

struct EngineContext {
    GLenum inputTarget = GL_TEXTURE_2D;   // how the cameras' luma textures are bound
    GLenum outputTarget = GL_TEXTURE_2D;  // how the host's output texture is attached
    GLenum pixelType = GL_UNSIGNED_BYTE;  // pixel type of the intermediate, read by eng_init only
    int32_t outputWidth = 4096;
    int32_t outputHeight = 2048;
    GLuint framebuffer = 0;
    GLuint quadBuffer = 0;
    GLuint engineVertexShader = 0;
    GLuint intermediateTexture = 0;  // RGBA with a full mipmap chain, target of the remap pass
    GLuint fillTexture = 0;  // gap fill layer of a rig with crops, output-sized (gap_fill.h)
    int32_t fillWidth = 0;
    int32_t fillHeight = 0;
    GLuint responseTexture = 0;  // 1024 x 2 float: a curve response's tables, for the camera being remapped
    IntermediateSize intermediate;   // its allocated size
    bool intermediateFollowsOutput = false;  // eng_setIntermediateSizing; else 2048 x 2048
    int64_t intermediateBudget = kDefaultIntermediateBudget;  // bytes, mipmaps included
    ShaderProgramPtr remapProgram;
    ShaderProgramPtr croppedRemapProgram;  // remap pass of a camera with a crop
    ShaderProgramPtr extendedRemapProgram;  // remap pass into a sized intermediate, or with photometry
    // The extended remap pass with a wider kernel, per Interpolation (none for bilinear).
    ShaderProgramPtr sharpRemapPrograms[kInterpolationCount];
    ShaderProgramPtr outerBandPrograms[kBandStripCount];
    ShaderProgramPtr innerBandPrograms[kBandStripCount];
    ShaderProgramPtr soloProgram;
    bool deferPrograms = false;     // eng_deferPrograms: the next eng_init leaves the programs to their first use
    bool deferredPrograms = false;  // this eng_init did (engine_programs.h builds them as asked)
    bool sharpTextTried[kInterpolationCount] = {};  // a kernel's slot stays empty when it has no text
    std::unique_ptr<CpuRenderer> cpu;  // eng_renderCpu's stitch, made at its first use
};

EngineContext &engineContext();

// The context's CPU stitch, made when first asked for.
CpuRenderer &cpuRenderer();

// Gives the intermediate the size the next render needs (sized to the view of layout when the
// host asked for it, else 2048 x 2048), reallocating it only when that size changes. Leaves the
// intermediate bound to GL_TEXTURE_2D on the active unit when it reallocates.
void prepareIntermediate(EngineContext &context, const Camera *rig, int count, int32_t layout, float verticalScale);

// Unscrambles the store, compiles the shared vertex shader and the twelve programs in slot
// order, and scrambles the store again.
void buildEnginePrograms(EngineContext &context);
// Deletes the programs in slot order, then the vertex shader; leaves the slots empty.
void destroyEnginePrograms(EngineContext &context);

}  // namespace orvalis
