// How sharply the renders resample: dual-fisheye footage of a scene with detail down to a few
// pixels (synth/fine_scene.h), made with the projects' own lens values, stitched at 3840 x 1920
// through each kernel by the GL render (its intermediate sized to the output, as orvalis asks for
// it) and by the CPU stitch, and compared with the scene.
#include "render_support.h"

#include "OrvalisEngine.h"
#include "fixtures.h"
#include "support/png_writer.h"
#include "synth/fine_scene.h"
#include "synth/shared_frame_footage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvalis::test {
namespace {

namespace synth = orvalis::app::synth;

struct SharpCase {
    const char *file;
    int frameWidth, frameHeight;
    double bilinearDb;   // both renders reach at least this with the bilinear kernel
    double sharpGainDb;  // and Lanczos-3 at least this much more
    // The CPU stitch against the scene per kernel (bilinear, bicubic, Lanczos-3): its taps in fixed
    // point lose no more than 0.1 dB of what the floating-point taps reached.
    double cpuDb[3];
};

// The GL output as an encoder of NV12 writes it: its chroma at half resolution, as the CPU
// stitch gives it, so that both renders are measured alike.
std::vector<uint8_t> asWritten(const std::vector<uint8_t> &rgba, int width, int height)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            for (int ch = 0; ch < 3; ++ch)
                rgb[(static_cast<size_t>(height - 1 - row) * width + column) * 3 + ch] =
                    rgba[(static_cast<size_t>(row) * width + column) * 4 + ch];
    std::vector<uint8_t> nv12;
    nv12FromRgb(width, height, rgb, nv12);
    return rgbaOfCpuOutput(nv12, width, height);
}

class Sharpness : public EngineTest, public ::testing::WithParamInterface<SharpCase> {};

TEST_P(Sharpness, WiderKernelsKeepMoreOfTheDetailInBothRenders)
{
    const SharpCase &c = GetParam();
    const std::string project = fixtureProject(c.file);
    std::string error;
    const ProjectSharedFrame shared = projectSharedFrame(project, c.frameWidth, c.frameHeight,
                                                         synth::renderFineFootage, &error);
    ASSERT_EQ(shared.lenses.size(), 2u) << error;
    const std::vector<uint8_t> &nv12 = shared.nv12;

    const int W = 3840, H = 1920;
    // The footage is coded BT.601 and so is this output, so that the figures are of the
    // resampling alone, not of recoding into BT.709.
    setOutputColour(COLOUR_BT601, TRANSFER_SDR);
    eng_setIntermediateSizing(1, 0);
    eng_setInOutput(W, H);
    int32_t order[2] = {-1, -1};
    ASSERT_LE(eng_load(project.c_str(), 2, order), 1);
    GlTexture out = makeOutputTexture(W, H);
    const std::array<uint32_t, 5> textures = shared.textures(out.get());
    const OrvalisFrame view{nv12.data(), nv12.data() + static_cast<size_t>(c.frameWidth) * c.frameHeight,
                            c.frameWidth, c.frameHeight, c.frameWidth, c.frameWidth};
    const OrvalisFrame views[2] = {view, view};
    std::vector<uint8_t> cpu(static_cast<size_t>(W) * H * 3 / 2);
    eng_setThreads(8);

    const char *names[3] = {"bilinear", "bicubic", "lanczos3"};
    double gl[3] = {}, onCpu[3] = {};
    for (int kernel = INTERPOLATION_BILINEAR; kernel <= INTERPOLATION_LANCZOS3; ++kernel) {
        eng_setInterpolation(kernel);
        eng_render(textures.data(), LAYOUT_MONO, 1.0f);
        EXPECT_NO_GL_ERROR("eng_render");
        const std::vector<uint8_t> rgba = asWritten(readPixels(W, H), W, H);
        gl[kernel] = synth::finePsnr(rgba, W, H);
        ASSERT_EQ(eng_renderCpu(views, LAYOUT_MONO, 1.0f, cpu.data()), 1);
        const std::vector<uint8_t> cpuRgba = rgbaOfCpuOutput(cpu, W, H);
        onCpu[kernel] = synth::finePsnr(cpuRgba, W, H);
        std::printf("%s %-8s GL %.2f dB, CPU %.2f dB\n", c.file, names[kernel], gl[kernel], onCpu[kernel]);
        if (const char *dir = std::getenv("ORVALIS_PREVIEW_DIR")) {
            app::writePng(std::string(dir) + "/" + c.file + "." + names[kernel] + ".gl.png", W, H, rgba);
            app::writePng(std::string(dir) + "/" + c.file + "." + names[kernel] + ".cpu.png", W, H, cpuRgba);
        }
    }
    eng_setInterpolation(INTERPOLATION_BILINEAR);
    eng_setIntermediateSizing(0, 0);
    eng_setThreads(1);
    setOutputColour(COLOUR_AUTO, TRANSFER_SDR);
    EXPECT_GE(gl[0], c.bilinearDb);
    EXPECT_GE(onCpu[0], c.bilinearDb);
    EXPECT_GE(gl[2], gl[0] + c.sharpGainDb);
    EXPECT_GE(onCpu[2], onCpu[0] + c.sharpGainDb);
    for (int kernel = INTERPOLATION_BILINEAR; kernel <= INTERPOLATION_LANCZOS3; ++kernel)
        EXPECT_GE(onCpu[kernel], c.cpuDb[kernel]) << names[kernel];
    EXPECT_GE(gl[1], gl[0]);
    EXPECT_GE(onCpu[1], onCpu[0]);
}

INSTANTIATE_TEST_SUITE_P(RealProjects, Sharpness,
                         ::testing::Values(SharpCase{"dual-fisheye-3840.pto", 3840, 1920, 35.0, 3.5,
                                                     {36.62, 41.25, 41.76}},
                                           SharpCase{"dual-fisheye-7776.pto", 3888, 1944, 34.5, 3.5,
                                                     {36.51, 41.12, 41.73}}),
                         [](const auto &info) { return std::string(info.param.file).substr(13, 4); });

}  // namespace
}  // namespace orvalis::test
