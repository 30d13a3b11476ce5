#include "render/frame_render.h"

#include "OrvalisEngine.h"
#include "geometry/rig_state.h"
#include "geometry/camera_response.h"
#include "geometry/lens.h"
#include "geometry/remap_table_cache.h"
#include "render/camera_colours.h"
#include "render/engine_context.h"
#include "render/engine_programs.h"
#include "render/photometry_state.h"
#include "render/pixel_store.h"
#include "render/gap_fill.h"
#include "render/intermediate_size.h"
#include "render/pass_profile.h"
#include "render/quad.h"
#include "render/turn_pass.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace orvalis {

const double BAND_FRACTIONS[6] = {1.0, 0.25, 0.0425, 0.0225, 0.015, 0.0};

namespace {

// Everything one strip draw uploads: the program, its two matrices and, for band strips, the
// ramp coefficients (rampCount of each).
struct StripDraw {
    const ShaderProgram *program = nullptr;
    float m[16] = {};
    float mm[9] = {};
    const float *a = nullptr;
    const float *b = nullptr;
    int rampCount = 0;
};

void useStrip(const StripDraw &strip)
{
    const GLuint program = strip.program->program;
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "tex0"), 0);
    glUniformMatrix4fv(glGetUniformLocation(program, "m"), 1, GL_FALSE, strip.m);
    glUniformMatrix3fv(glGetUniformLocation(program, "mm"), 1, GL_FALSE, strip.mm);
    if (strip.rampCount > 0) {
        glUniform1fv(glGetUniformLocation(program, "a"), strip.rampCount, strip.a);
        glUniform1fv(glGetUniformLocation(program, "b"), strip.rampCount, strip.b);
    }
}

// Own-frame longitudes p..q of the camera onto the output: x spans the strip, y the camera's
// latitude range; uv addresses the same longitudes in the intermediate.
void setStripMatrices(const Camera &camera, double p, double q, float verticalScale, StripDraw &strip)
{
    const double mid = (p + q) / 2;
    const double half = (q - p) / 2;
    strip.m[0] = static_cast<float>(half);
    strip.m[5] = -(static_cast<float>(camera.latMax - camera.latMin) * verticalScale);
    strip.m[10] = static_cast<float>(pi);
    strip.m[13] = -(static_cast<float>(camera.latMin + camera.latMax) * verticalScale);
    strip.m[15] = static_cast<float>(pi);
    strip.mm[0] = static_cast<float>(half / camera.lonSpan);
    strip.mm[4] = 0.5f;
    strip.mm[6] = static_cast<float>(mid / camera.lonSpan + 0.5);
    strip.mm[7] = 0.5f;
    strip.mm[8] = 1.0f;
}

// Draws the strip at output longitude mid + yaw and, where it reaches past +-1 radian, once more a
// full turn away, so a strip crossing the +-pi edge of the panorama shows at both edges. Copies
// that land outside the viewport are clipped.
void drawWrapped(const Camera &camera, double p, double q, StripDraw &strip)
{
    const double t0 = (p + q) / 2 + camera.yaw;
    const double e = std::fabs(strip.m[0]);
    double t = t0;
    if (t - e > 1.0)
        t -= 2 * pi;
    if (t + e < -1.0)
        t += 2 * pi;
    const double copies[3] = {t, t + 2 * pi, t - 2 * pi};
    const bool wanted[3] = {true, t - e < -1.0, t + e > 1.0};
    for (int c = 0; c < 3; ++c) {
        if (!wanted[c])
            continue;
        strip.m[12] = static_cast<float>(copies[c]);
        useStrip(strip);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }
}

}  // namespace

void drawBand(const Camera &camera, double seam, double width, bool inner, float verticalScale)
{
    EngineContext &context = engineContext();
    const float sign = inner ? 1.0f : -1.0f;
    // Ramp k is 0.5 on the seam and reaches its end value (0 outer, 1 inner) at the fraction
    // BAND_FRACTIONS[k] of the half; strip i passes the i + 1 ramps that are not saturated in it.
    float a[kBandStripCount] = {};
    float b[kBandStripCount] = {};
    for (int i = 0; i < kBandStripCount; ++i) {
        const double p = seam + width * BAND_FRACTIONS[i];
        const double q = seam + width * BAND_FRACTIONS[i + 1];
        a[i] = static_cast<float>((camera.lonSpan * 0.5) / (width * BAND_FRACTIONS[i])) * sign;
        b[i] = 0.5f - static_cast<float>(seam / camera.lonSpan + 0.5) * a[i];
        StripDraw strip;
        strip.program = &bandProgramOf(context, inner, i);
        strip.a = a;
        strip.b = b;
        strip.rampCount = i + 1;
        setStripMatrices(camera, p, q, verticalScale, strip);
        drawWrapped(camera, p, q, strip);
    }
}

void drawSolo(const Camera &camera, double start, double end, float verticalScale)
{
    StripDraw strip;
    strip.program = &soloProgramOf(engineContext());
    setStripMatrices(camera, start, end, verticalScale, strip);
    drawWrapped(camera, start, end, strip);
}

void projectView(const Camera &camera, int view, float verticalScale)
{
    const int k = view;
    drawBand(camera, camera.prevSeam[k], camera.prevSoloEnd[k] - camera.prevSeam[k], false, verticalScale);
    drawBand(camera, camera.prevSeam[k], camera.soloStart[k] - camera.prevSeam[k], true, verticalScale);
    // The layout makes the solo limits equal in all views at once, so view 0 decides for all.
    if (camera.soloStart[0] != camera.soloEnd[0])
        drawSolo(camera, camera.soloStart[k], camera.soloEnd[k], verticalScale);
    drawBand(camera, camera.nextSeam[k], camera.soloEnd[k] - camera.nextSeam[k], true, verticalScale);
    drawBand(camera, camera.nextSeam[k], camera.nextSoloStart[k] - camera.nextSeam[k], false, verticalScale);
}

namespace {

// The camera's response tables into unit 3, for the extended remap text's curve; unit 0 is
// active again afterwards.
void uploadResponse(const Photometry &p)
{
    EngineContext &context = engineContext();
    auto curve = std::make_unique<ResponseCurve>();
    responseCurveOf(p, curve.get());
    std::vector<float> rows(2 * ResponseCurve::kSize);
    std::copy(curve->toLinear, curve->toLinear + ResponseCurve::kSize, rows.begin());
    std::copy(curve->toDisplay, curve->toDisplay + ResponseCurve::kSize, rows.begin() + ResponseCurve::kSize);
    glActiveTexture(GL_TEXTURE3);
    if (context.responseTexture == 0) {
        glGenTextures(1, &context.responseTexture);
        glBindTexture(GL_TEXTURE_2D, context.responseTexture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, context.responseTexture);
    {
        const DefaultPixelStore unpack(DefaultPixelStore::Unpack);  // the host's could move the read
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, ResponseCurve::kSize, 2, 0, GL_RED, GL_FLOAT, rows.data());
    }
    glActiveTexture(GL_TEXTURE0);
}

void setExtendedRemapUniforms(GLuint program, const Camera &camera, const Photometry &p, const YuvColour &colour)
{
    float toRgb[9], offset[3];
    shaderDecoding(colour, toRgb, offset);
    glUniformMatrix3fv(glGetUniformLocation(program, "toRgb"), 1, GL_FALSE, toRgb);
    glUniform3f(glGetUniformLocation(program, "toRgbOffset"), offset[0], offset[1], offset[2]);
    glUniform1f(glGetUniformLocation(program, "tableSize"), static_cast<float>(kRemapSize));
    glUniform1f(glGetUniformLocation(program, "cropped"), hidesTexels(camera) ? 1.0f : 0.0f);
    glUniform3f(glGetUniformLocation(program, "gain"), static_cast<float>(p.gain[0]), static_cast<float>(p.gain[1]),
                static_cast<float>(p.gain[2]));
    glUniform4f(glGetUniformLocation(program, "vignette"), static_cast<float>(p.vignette[0]),
                static_cast<float>(p.vignette[1]), static_cast<float>(p.vignette[2]),
                static_cast<float>(p.vignette[3]));
    glUniform2f(glGetUniformLocation(program, "vignetteCentre"), static_cast<float>(p.vignetteCentre[0]),
                static_cast<float>(p.vignetteCentre[1]));
    glUniform1f(glGetUniformLocation(program, "gamma"), static_cast<float>(p.gamma));
    glUniform1f(glGetUniformLocation(program, "curve"), p.emor ? 1.0f : 0.0f);
    glUniform1i(glGetUniformLocation(program, "tex3"), 3);
    if (p.emor)
        uploadResponse(p);
}

// The kernels take their taps at the planes' own texel centres: the frames' sizes as uploaded,
// which may differ from the project's image size. Unit 2 (chroma) is active.
void setPlaneSizes(GLuint program, GLenum lumaTarget)
{
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glUniform2f(glGetUniformLocation(program, "chromaSize"), static_cast<float>(std::max(w, 1)),
                static_cast<float>(std::max(h, 1)));
    glActiveTexture(GL_TEXTURE0);
    glGetTexLevelParameteriv(lumaTarget, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(lumaTarget, 0, GL_TEXTURE_HEIGHT, &h);
    glUniform2f(glGetUniformLocation(program, "lumaSize"), static_cast<float>(std::max(w, 1)),
                static_cast<float>(std::max(h, 1)));
    glActiveTexture(GL_TEXTURE2);
}

}  // namespace

void remapPass(const Camera &camera, GLuint luma, GLuint chroma, bool raw)
{
    EngineContext &context = engineContext();
    glDisable(GL_BLEND);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, context.intermediateTexture, 0);
    glViewport(0, 0, context.intermediate.width, context.intermediate.height);

    // CROP MARKING: a cropped camera's hidden texels must add nothing, which the plain remap text
    // cannot tell from position (0, 0).
    const bool cropped = hidesTexels(camera);
    // The plain texts read the table at its own texel centres, which only the 2048 x 2048
    // intermediate meets; any other size, and any photometry, takes the extended text.
    const Photometry photometry =
        raw ? Photometry{{1, 1, 1}, {1, 0, 0, 0}, {0, 0}, 1} : appliedPhotometry(camera, static_cast<int>(&camera - cameras));
    const ShaderProgram *sharp = sharpRemapProgramOf(context, currentInterpolation());
    // The plain texts convert BT.601 limited range only: any other coding takes the extended text.
    const YuvColour colour = cameraColour(static_cast<int>(&camera - cameras));
    const bool extended = context.intermediate != IntermediateSize{} || changesPicture(photometry) ||
                          !colour.isDefault() || sharp;
    const ShaderProgram &chosen = sharp       ? *sharp
                                  : extended ? remapProgramOf(context, RemapText::Extended)
                                  : cropped  ? remapProgramOf(context, RemapText::Cropped)
                                             : remapProgramOf(context, RemapText::Plain);
    const GLuint program = chosen.program;
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // uv runs from (0, 0) to (1, 1) across the quad.
    static const float toUnit[9] = {0.5f, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 1};
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "tex0"), 0);
    glUniform1i(glGetUniformLocation(program, "tex1"), 1);
    glUniform1i(glGetUniformLocation(program, "tex2"), 2);
    glUniformMatrix4fv(glGetUniformLocation(program, "m"), 1, GL_FALSE, identity);
    glUniformMatrix3fv(glGetUniformLocation(program, "mm"), 1, GL_FALSE, toUnit);
    glUniform1f(glGetUniformLocation(program, "w"), static_cast<float>(camera.width));
    glUniform1f(glGetUniformLocation(program, "h"), static_cast<float>(camera.height));
    if (extended)
        setExtendedRemapUniforms(program, camera, photometry, colour);

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(context.inputTarget, luma);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, camera.remapTexture);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, chroma);
    if (sharp)
        setPlaneSizes(program, context.inputTarget);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    markPass(RenderPass::Remap);

    // Unit 2 is still active: every camera gets a fresh mipmap chain for the band programs.
    glBindTexture(GL_TEXTURE_2D, context.intermediateTexture);
    glGenerateMipmap(GL_TEXTURE_2D);
    markPass(RenderPass::Mipmap);
}


void renderCamera(const Camera &camera, GLuint output, GLuint luma, GLuint chroma, int32_t layout,
                  float verticalScale)
{
    const EngineContext &context = engineContext();
    remapPass(camera, luma, chroma, false);

    glEnable(GL_BLEND);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, context.outputTarget, output, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, context.intermediateTexture);
    // A sized intermediate is read at the level made for this camera: its own texels per output
    // pixel, which a camera narrower than the widest has more of across.
    const bool sized = context.intermediateFollowsOutput && context.intermediate != IntermediateSize{};
    if (sized) {
        int viewWidth = 0, viewHeight = 0;
        viewSizeOf(layout, context.outputWidth, context.outputHeight, &viewWidth, &viewHeight);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS,
                        static_cast<float>(projectionLodBias(camera, context.intermediate, viewWidth, viewHeight,
                                                             verticalScale)));
    }

    forEachView(layout, verticalScale, [&](int view) { projectView(camera, view, verticalScale); });
    markPass(RenderPass::Projection);
    // GAP FILL: what this camera sees goes under the fill layer too (see gap_fill.h).
    if (gapFillActive()) {
        fillFromCamera(camera, output, layout, verticalScale);
        markPass(RenderPass::GapFill);
    }
    if (sized) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, context.intermediateTexture);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS,
                        static_cast<float>(-std::log2(context.intermediate.oversampling)));
    }
}

void forEachView(int32_t layout, float verticalScale, const std::function<void(int)> &draw)
{
    const EngineContext &context = engineContext();
    const int W = context.outputWidth, H = context.outputHeight;
    switch (layout) {
    case LAYOUT_MONO:
        glViewport(0, 0, W, H);
        draw(0);
        break;
    case LAYOUT_SIDE_BY_SIDE:
        glViewport(0, 0, W / 2, H);
        draw(1);
        glViewport(W / 2, 0, W / 2, H);
        draw(2);
        break;
    case LAYOUT_TOP_BOTTOM: {
        // Mirrored output (scale exactly -1) puts view 2 first so each half still shows its eye.
        const bool mirrored = verticalScale == -1.0f;
        glViewport(0, 0, W, H / 2);
        draw(mirrored ? 2 : 1);
        glViewport(0, H / 2, W, H / 2);
        draw(mirrored ? 1 : 2);
        break;
    }
    case LAYOUT_VIEW1:
        glViewport(0, 0, W, H);
        draw(1);
        break;
    case LAYOUT_VIEW2:
        glViewport(0, 0, W, H);
        draw(2);
        break;
    default:
        break;  // unknown layout: the intermediate is rendered, nothing is projected
    }
}

}  // namespace orvalis

using namespace orvalis;

ORVALIS_API void eng_render(const uint32_t *textures, int32_t layout, float verticalScale)
{
    const EngineContext &context = engineContext();
    // Before eng_init there are no programs and no framebuffer, and without an array there is no
    // output to draw into: touch nothing of the host's.
    if (!textures || !programsAvailable(context) || context.framebuffer == 0)
        return;
    // The GL render samples the textures; the tables the load kept for the CPU stitch can go.
    dropRemapTables();
    const GLuint hostOutput = textures[2 * cameraCount];
    // With a turn set, the rig is stitched aside and turned into the host's texture.
    const GLuint output = turnStitchTarget(hostOutput);
    // A rig a failed load left half read (a bad pitch or lens) has no seams or tables: the output
    // is cleared, no camera drawn.
    const int n = rigLaidOut() ? cameraCount : 0;
    glBindFramebuffer(GL_FRAMEBUFFER, context.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, context.outputTarget, output, 0);
    glBlendFunc(GL_ONE, GL_ONE);
    beginPassFrame();
    glClear(GL_COLOR_BUFFER_BIT);
    markPass(RenderPass::Clear);
    if (n > 0) {
        // Point attribute 0 at the engine's own quad: the host (or the preview) may have moved it.
        pointAttributeAtQuad(context.quadBuffer);
        prepareIntermediate(engineContext(), cameras, n, layout, verticalScale);
    }
    beginGapFill(cameras, n, output);
    for (int i = 0; i < n; ++i)
        renderCamera(cameras[i], output, textures[i], textures[n + i], layout, verticalScale);
    finishGapFill(output);
    markPass(RenderPass::GapFill);
    finishTurn(output, hostOutput, layout, verticalScale);
    markPass(RenderPass::Turn);
    glFlush();
    glFinish();
    endPassFrame();
}
