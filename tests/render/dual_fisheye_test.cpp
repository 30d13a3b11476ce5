// Dual-fisheye projects of real cameras, stitched by the engine from one frame that holds both
// lens circles (the same texture pair handed to both cameras), made from the scene with the
// projects' own lens values: the panorama matches the scene, and every direction that one of
// the lenses sees is filled.
#include "render_support.h"

#include "OrvalisEngine.h"
#include "geometry/lens.h"
#include "render/camera_colours.h"
#include "support/png_writer.h"
#include "synth/psnr.h"
#include "synth/shared_frame_footage.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace orvalis::test {
namespace {

namespace synth = orvalis::app::synth;

struct DualCase {
    const char *file;
    int frameWidth, frameHeight;  // footage size (the project's or a scaled copy)
    double minimumPsnr;           // dB over latitudes -60..+60
};

class DualFisheye : public EngineTest, public ::testing::WithParamInterface<DualCase> {};

TEST_P(DualFisheye, StitchesTheSceneAndFillsEveryDirectionALensSees)
{
    const DualCase &c = GetParam();
    const std::string project = fixtureProject(c.file);
    std::string error;
    const ProjectSharedFrame shared = projectSharedFrame(
        project, c.frameWidth, c.frameHeight,
        [](const synth::SharedFrameFootage &footage, uint8_t *rgb) { footage.render(0.0, rgb); }, &error);
    ASSERT_EQ(shared.lenses.size(), 2u) << error;
    const auto &lenses = shared.lenses;
    const std::vector<uint8_t> &nv12 = shared.nv12;

    const int W = 3840, H = 1920;
    eng_setInOutput(W, H);
    int32_t order[2] = {-1, -1};
    ASSERT_LE(eng_load(project.c_str(), 2, order), 1);
    GlTexture out = makeOutputTexture(W, H);
    // One frame feeds both cameras: the texture array repeats its names.
    const std::array<uint32_t, 5> textures = shared.textures(out.get());
    eng_render(textures.data(), LAYOUT_MONO, 1.0f);
    EXPECT_NO_GL_ERROR("eng_render");
    const std::vector<uint8_t> rgba = readPixels(W, H);

    if (const char *dir = std::getenv("ORVALIS_PREVIEW_DIR")) {
        app::writePng(std::string(dir) + "/" + c.file + ".png", W, H, rgba);
        // The scene itself, the same way up, to hold both stitches against.
        std::vector<uint8_t> scene(rgba.size());
        const synth::SceneMoment moment = synth::sceneMoment(0.0);
        for (int row = 0; row < H; ++row)
            for (int column = 0; column < W; ++column) {
                const synth::Rgb e = synth::sceneColour(
                    synth::sceneDirection(outputLongitude(column, W), outputLatitude(row, H)), moment);
                uint8_t *p = &scene[(static_cast<size_t>(row) * W + column) * 4];
                p[0] = byteOf(e.r * 255.0);
                p[1] = byteOf(e.g * 255.0);
                p[2] = byteOf(e.b * 255.0);
                p[3] = 255;
            }
        app::writePng(std::string(dir) + "/" + c.file + ".scene.png", W, H, scene);
    }

    synth::PsnrMeter meter(W, H, {lenses[0].lens.yaw, lenses[1].lens.yaw});
    meter.add(rgba, 0.0);
    const double psnr = meter.result().overall;
    RecordProperty("psnr_db", std::to_string(psnr));
    std::printf("%s: %.2f dB over latitudes -60..+60\n", c.file, psnr);
    EXPECT_GE(psnr, c.minimumPsnr);

    // Every direction one of the cameras sees is filled at full weight (within the rounding of the
    // band programs' 8-bit terms); count the rows and columns
    // where some pixel is not, so a black line or band shows as such.
    int unfilled = 0, worstRow = -1;
    std::vector<int> unfilledInColumn(W, 0);
    std::vector<uint8_t> mask(rgba.size(), 0);  // preview of the check: grey seen, red seen but unfilled
    // Every other row and column: a line of a few pixels still shows.
    for (int row = 0; row < H; row += 2) {
        const double latitude = outputLatitude(row, H);
        int inRow = 0;
        for (int column = 0; column < W; column += 2) {
            const double longitude = outputLongitude(column, W);
            bool seen = false;
            for (int i = 0; i < cameraCount && !seen; ++i) {
                double x = 0, y = 0;
                seen = projectToImage(cameras[i], longitude, latitude, &x, &y);
            }
            const size_t at = (static_cast<size_t>(row) * W + column) * 4;
            mask[at] = mask[at + 1] = mask[at + 2] = seen ? 96 : 0;
            if (seen && rgba[at + 3] < 240) {
                mask[at] = 255;
                mask[at + 1] = mask[at + 2] = 0;
                ++inRow;
                ++unfilledInColumn[column];
            }
        }
        if (inRow > 0 && worstRow < 0)
            worstRow = row;
        unfilled += inRow;
    }
    if (const char *dir = std::getenv("ORVALIS_PREVIEW_DIR"))
        app::writePng(std::string(dir) + "/" + c.file + ".unfilled.png", W, H, mask);
    int worstColumn = 0;
    for (int column = 0; column < W; ++column)
        if (unfilledInColumn[column] > unfilledInColumn[worstColumn])
            worstColumn = column;
    // The CPU stitch of the same frame: as close to the scene, and no line where the GL one is full.
    const OrvalisFrame view{nv12.data(), nv12.data() + static_cast<size_t>(c.frameWidth) * c.frameHeight,
                            c.frameWidth, c.frameHeight, c.frameWidth, c.frameWidth};
    const OrvalisFrame views[2] = {view, view};
    std::vector<uint8_t> cpu(static_cast<size_t>(W) * H * 3 / 2);
    // The frames are coded BT.601, and so is this output, so that the comparison is of the geometry
    // alone: recoding into BT.709 costs the CPU stitch 1.3 dB here, its luma taking its block's chroma.
    setOutputColour(COLOUR_BT601, TRANSFER_SDR);
    eng_setThreads(4);
    const int32_t rendered = eng_renderCpu(views, LAYOUT_MONO, 1.0f, cpu.data());
    eng_setThreads(1);
    // Decoded as it is coded (BT.601), before the output's coding goes back to its default.
    const std::vector<uint8_t> cpuRgba = rgbaOfCpuOutput(cpu, W, H);
    setOutputColour(COLOUR_AUTO, TRANSFER_SDR);
    ASSERT_EQ(rendered, 1);
    // The CPU picture is the framebuffer read as encode() reads it (its row r is the GL output's
    // row H - 1 - r); rgbaOfCpuOutput turns it back, so both compare the same way up.
    long cpuMissing = 0;  // full in the GL stitch, (near) black in the CPU one
    for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
        const uint8_t *p = &cpuRgba[i * 4], *g = &rgba[i * 4];
        cpuMissing += g[3] >= 240 && g[0] + g[1] + g[2] > 60 && p[0] + p[1] + p[2] < (g[0] + g[1] + g[2]) / 3;
    }
    EXPECT_LT(cpuMissing, W * H / 10000) << "pixels the CPU stitch leaves dark";
    synth::PsnrMeter cpuMeter(W, H, {lenses[0].lens.yaw, lenses[1].lens.yaw});
    cpuMeter.add(cpuRgba, 0.0);
    std::printf("%s: CPU stitch %.2f dB\n", c.file, cpuMeter.result().overall);
    if (const char *dir = std::getenv("ORVALIS_PREVIEW_DIR"))
        app::writePng(std::string(dir) + "/" + c.file + ".cpu.png", W, H, cpuRgba);
    EXPECT_GE(cpuMeter.result().overall, c.minimumPsnr);
    // Its crop edges fade over a table texel as the GL render's do (a hard edge left it 1.9 and
    // 2.8 dB below the GL stitch), and a pixel inside both lenses' crops belongs to one lens only
    // (two arcs in the 3840 project's overlap, 0.8 dB, before): 0.5 and 0.7 dB below now.
    EXPECT_GT(cpuMeter.result().overall, psnr - 0.75) << "the CPU stitch against the GL one";

    EXPECT_EQ(unfilled, 0) << "first unfilled row " << worstRow << ", column " << worstColumn << " has "
                           << unfilledInColumn[worstColumn] << " unfilled pixels";
}

INSTANTIATE_TEST_SUITE_P(RealProjects, DualFisheye,
                         ::testing::Values(DualCase{"dual-fisheye-3840.pto", 3840, 1920, 33.0},
                                           DualCase{"dual-fisheye-7776.pto", 3888, 1944, 30.0}),
                         [](const auto &info) { return std::string(info.param.file).substr(13, 4); });

}  // namespace
}  // namespace orvalis::test
