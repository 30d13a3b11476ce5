/*
 * Hands each draw the shader program it asks for, building it on first request and keeping it in
 * the EngineContext slot. Slots already filled by buildEnginePrograms are returned as they are, so
 * eager and deferred set-up share one path. Programs link against one shared vertex shader, and
 * building needs the GL context current.
 */
#include "render/engine_programs.h"

#include "render/shader_texts.h"
#include "render/sharp_remap.h"

namespace orvalis {
namespace {

// One store entry as text for as long as its shader compiles; the rest of the store stays scrambled.
template <typename Compile>
void withPlainEntry(ShaderStoreEntry entry, Compile compile)
{
    unsigned char *bytes = shaderStoreBytes + shaderStoreOffsets[entry];
    // Rotating right here and left by the same count afterwards restores the entry's bytes, so the
    // text is valid only inside compile.
    rotateBitsRight(bytes, shaderStoreLengths[entry], shaderStoreRotation);
    compile(shaderStoreEntry(entry));
    rotateBitsLeft(bytes, shaderStoreLengths[entry], shaderStoreRotation);
}

const ShaderProgram &storeProgram(EngineContext &context, ShaderProgramPtr &slot, ShaderStoreEntry entry)
{
    if (!slot) {
        // Fetched before the entry is unscrambled, since it may unscramble the vertex entry
        // itself; this way one entry is plain at a time.
        const GLuint vs = vertexShaderOf(context);
        withPlainEntry(entry, [&](const char *text) { slot = buildShaderProgram(text, vs); });
    }
    return *slot;
}

const ShaderProgram &textProgram(EngineContext &context, ShaderProgramPtr &slot, const char *text)
{
    if (!slot)
        slot = buildShaderProgram(text, vertexShaderOf(context));
    return *slot;
}

}  // namespace

bool programsAvailable(const EngineContext &context)
{
    // buildEnginePrograms fills the remap slot along with the others, so that one slot answers for
    // the eager case.
    return context.remapProgram || context.deferredPrograms;
}

GLuint vertexShaderOf(EngineContext &context)
{
    if (context.engineVertexShader == 0) {
        context.engineVertexShader = glCreateShader(GL_VERTEX_SHADER);
        withPlainEntry(kStoreEngineVertex, [&](const char *text) { compileShader(context.engineVertexShader, text); });
    }
    return context.engineVertexShader;
}

const ShaderProgram &remapProgramOf(EngineContext &context, RemapText text)
{
    switch (text) {
    case RemapText::Cropped:
        return textProgram(context, context.croppedRemapProgram, croppedRemapFragmentText);
    case RemapText::Extended:
        return textProgram(context, context.extendedRemapProgram, extendedRemapFragmentText);
    case RemapText::Plain:
        break;
    }
    return textProgram(context, context.remapProgram, remapFragmentText);
}

const ShaderProgram *sharpRemapProgramOf(EngineContext &context, Interpolation kernel)
{
    const int k = static_cast<int>(kernel);
    if (k < 0 || k >= kInterpolationCount)
        return nullptr;
    ShaderProgramPtr &slot = context.sharpRemapPrograms[k];
    if (!slot && !context.sharpTextTried[k]) {
        // Marked before the text is known, so a kernel with empty text is looked up once and later
        // calls return null straight away.
        context.sharpTextTried[k] = true;
        const std::string text = sharpRemapText(kernel);
        if (!text.empty())
            slot = buildShaderProgram(text.c_str(), vertexShaderOf(context));
    }
    return slot.get();
}

const ShaderProgram &bandProgramOf(EngineContext &context, bool inner, int strip)
{
    ShaderProgramPtr &slot = inner ? context.innerBandPrograms[strip] : context.outerBandPrograms[strip];
    // Strips are consecutive store entries: inner strip 2 is kStoreInnerBand0 + 2. The strip is
    // not range-checked, so callers keep it within 0 to kBandStripCount - 1.
    const int first = inner ? kStoreInnerBand0 : kStoreOuterBand0;
    return storeProgram(context, slot, static_cast<ShaderStoreEntry>(first + strip));
}

const ShaderProgram &soloProgramOf(EngineContext &context)
{
    return storeProgram(context, context.soloProgram, kStoreSolo);
}

}  // namespace orvalis
