#include "render/engine_context.h"
#include "render/turn_pass.h"
#include "render/pass_profile.h"

#include "OrvalisEngine.h"
#include "geometry/camera.h"
#include "render/cpu_prefilter.h"
#include "render/quad.h"
#include "render/shader_texts.h"
#include "render/sharp_remap.h"

#include <algorithm>
#include <cmath>

namespace orvalis {

EngineContext &engineContext()
{
    static EngineContext context;
    return context;
}

CpuRenderer &cpuRenderer()
{
    EngineContext &context = engineContext();
    if (!context.cpu)
        context.cpu = makeCpuStitch();
    return *context.cpu;
}

void buildEnginePrograms(EngineContext &context)
{
    unscrambleSources();
    context.engineVertexShader = glCreateShader(GL_VERTEX_SHADER);
    compileShader(context.engineVertexShader, shaderStoreEntry(kStoreEngineVertex));

    const GLuint vs = context.engineVertexShader;
    context.remapProgram = buildShaderProgram(remapFragmentText, vs);
    for (int i = 0; i < kBandStripCount; ++i)
        context.outerBandPrograms[i] =
            buildShaderProgram(shaderStoreEntry(static_cast<ShaderStoreEntry>(kStoreOuterBand0 + i)), vs);
    for (int i = 0; i < kBandStripCount; ++i)
        context.innerBandPrograms[i] =
            buildShaderProgram(shaderStoreEntry(static_cast<ShaderStoreEntry>(kStoreInnerBand0 + i)), vs);
    context.soloProgram = buildShaderProgram(shaderStoreEntry(kStoreSolo), vs);
    rescrambleSources();
    context.croppedRemapProgram = buildShaderProgram(croppedRemapFragmentText, vs);
    context.extendedRemapProgram = buildShaderProgram(extendedRemapFragmentText, vs);
    for (int k = 0; k < kInterpolationCount; ++k) {
        const std::string text = sharpRemapText(static_cast<Interpolation>(k));
        if (!text.empty())
            context.sharpRemapPrograms[k] = buildShaderProgram(text.c_str(), vs);
        context.sharpTextTried[k] = true;
    }
}

void destroyEnginePrograms(EngineContext &context)
{
    context.remapProgram.reset();
    for (auto &slot : context.outerBandPrograms)
        slot.reset();
    for (auto &slot : context.innerBandPrograms)
        slot.reset();
    context.soloProgram.reset();
    context.croppedRemapProgram.reset();
    context.extendedRemapProgram.reset();
    for (auto &slot : context.sharpRemapPrograms)
        slot.reset();
    for (bool &tried : context.sharpTextTried)
        tried = false;
    context.deferredPrograms = false;
    if (context.engineVertexShader != 0)
        glDeleteShader(context.engineVertexShader);
    context.engineVertexShader = 0;
}

namespace {

// The bound texture's level 0 and its whole chain. Allocating each level by hand would spare
// eng_init a mipmap pass, but Mesa's software driver then loses the levels it replaces.
void allocateLevels(int width, int height, GLenum pixelType)
{
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, pixelType, nullptr);
    glGenerateMipmap(GL_TEXTURE_2D);
}

void createQuad(EngineContext &context)
{
    glGenBuffers(1, &context.quadBuffer);
    fillQuadBuffer(context.quadBuffer);
    pointAttributeAtQuad(context.quadBuffer);
}

void createIntermediate(EngineContext &context)
{
    glGenTextures(1, &context.intermediateTexture);
    glBindTexture(GL_TEXTURE_2D, context.intermediateTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The band programs read coarser levels of the intermediate.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    context.intermediate = IntermediateSize{};
    allocateLevels(kIntermediateSize, kIntermediateSize, context.pixelType);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, context.intermediateTexture, 0);
}

// Deletes every GL object of eng_init and zeroes its name, so a second call finds nothing left.
// Before GL entry points are loaded no object can exist, and the calls are skipped.
void releaseGlObjects(EngineContext &context)
{
    releaseTurnPass();
    releasePassQueries();
    if (context.intermediateTexture != 0)
        glDeleteTextures(1, &context.intermediateTexture);
    context.intermediateTexture = 0;
    if (context.fillTexture != 0)
        glDeleteTextures(1, &context.fillTexture);
    context.fillTexture = 0;
    context.fillWidth = context.fillHeight = 0;
    if (context.responseTexture != 0)
        glDeleteTextures(1, &context.responseTexture);
    context.responseTexture = 0;
    if (glDisableVertexAttribArray)
        glDisableVertexAttribArray(0);
    destroyEnginePrograms(context);
    if (context.quadBuffer != 0)
        glDeleteBuffers(1, &context.quadBuffer);
    context.quadBuffer = 0;
    if (context.framebuffer != 0)
        glDeleteFramebuffers(1, &context.framebuffer);
    context.framebuffer = 0;
}

}  // namespace

void prepareIntermediate(EngineContext &context, const Camera *rig, int count, int32_t layout, float verticalScale)
{
    IntermediateSize wanted;
    if (context.intermediateFollowsOutput) {
        int viewWidth = 0, viewHeight = 0;
        viewSizeOf(layout, context.outputWidth, context.outputHeight, &viewWidth, &viewHeight);
        GLint maxTexture = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
        wanted = sizedIntermediate(rig, count, viewWidth, viewHeight, verticalScale, maxTexture,
                                   context.intermediateBudget);
    }
    if (wanted == context.intermediate || context.intermediateTexture == 0)
        return;
    glBindTexture(GL_TEXTURE_2D, context.intermediateTexture);
    allocateLevels(wanted.width, wanted.height, context.pixelType);
    // Minifying the denser intermediate by the level chain would blend in a level below the
    // output's density; the bias makes the projection read the level it was made for.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, static_cast<float>(-std::log2(wanted.oversampling)));
    context.intermediate = wanted;
}

}  // namespace orvalis

using namespace orvalis;

ORVALIS_API void eng_init(void)
{
    EngineContext &context = engineContext();
    // A second eng_init without eng_clean would otherwise leak the first one's objects and rig.
    releaseRig();
    releaseGlObjects(context);
    // The entry points beyond OpenGL 1.1 come from initDecoders; before it they are null and the
    // first call through one would crash the host. The engine then stays uninitialised, and
    // eng_render does nothing.
    if (!glCreateShader || !glGenBuffers || !glGenFramebuffers || !glGenerateMipmap)
        return;

    if (context.deferPrograms)
        context.deferredPrograms = true;
    else
        buildEnginePrograms(context);
    createQuad(context);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    glGenFramebuffers(1, &context.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, context.framebuffer);
    createIntermediate(context);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

ORVALIS_API void eng_setInOutput(int32_t width, int32_t height)
{
    EngineContext &context = engineContext();
    context.inputTarget = GL_TEXTURE_2D;
    context.pixelType = GL_UNSIGNED_BYTE;
    context.outputTarget = GL_TEXTURE_2D;
    context.outputWidth = width;
    context.outputHeight = height;
}

ORVALIS_API void eng_setIntermediateSizing(int32_t followOutput, int32_t budgetMegabytes)
{
    EngineContext &context = engineContext();
    context.intermediateFollowsOutput = followOutput != 0;
    // The CPU stitch prefilters no further than the GL render's intermediate holds the cameras.
    setPrefilterDensity(context.intermediateFollowsOutput ? kIntermediateOversampling : 1.0);
    context.intermediateBudget =
        budgetMegabytes > 0 ? static_cast<int64_t>(budgetMegabytes) << 20 : kDefaultIntermediateBudget;
}

ORVALIS_API void eng_deferPrograms(int32_t defer)
{
    engineContext().deferPrograms = defer != 0;
}

ORVALIS_API void eng_setInterpolation(int32_t kernel)
{
    if (kernel >= 0 && kernel < kInterpolationCount)
        setCurrentInterpolation(static_cast<Interpolation>(kernel));
}

ORVALIS_API void eng_clean(void)
{
    // Deletes every camera's remap texture name and frees the array.
    releaseRig();
    releaseGlObjects(engineContext());
    if (engineContext().cpu)
        engineContext().cpu->release();
}
