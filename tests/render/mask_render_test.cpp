// Masks in both renders: a dark patch that one lens of the dual-fisheye rig shows where the other
// lens sees too (a stand-in for the other lens's housing or the pole) leaves the panorama when
// the project masks it, as if the footage were clean; without the mask it stays.
#include "render_support.h"

#include "OrvalisEngine.h"
#include "fixtures.h"
#include "support/png_writer.h"
#include "synth/psnr.h"
#include "synth/shared_frame_footage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace orvalis::test {
namespace {

namespace synth = orvalis::app::synth;

constexpr int kFrameWidth = 1920, kFrameHeight = 960;  // the 3840 project's footage at half size
constexpr int kOutWidth = 1920, kOutHeight = 960;
// The patch, in the project's 3840 x 1920 pixels: near lens 0's right rim on the horizon, about
// 85 degrees off its axis, where lens 1 sees too (longitudes 80 to 92 degrees).
constexpr int kPatchLeft = 1830, kPatchRight = 1900, kPatchTop = 900, kPatchBottom = 1020;
// A patch in the middle of lens 0, which lens 1 does not see.
constexpr int kMiddleLeft = 900, kMiddleRight = 1000, kMiddleTop = 900, kMiddleBottom = 1000;

struct Stitched {
    double gl = 0, cpu = 0;
};

class Masks : public EngineTest {
protected:
    Stitched stitch(const std::string &project, bool patched, const char *name, bool middle = false)
    {
        std::string error;
        const auto lenses = synth::readProjectLenses(project, &error);
        EXPECT_EQ(lenses.size(), 2u) << error;
        const synth::SharedFrameFootage footage(lenses, kFrameWidth, kFrameHeight);
        std::vector<uint8_t> rgb(static_cast<size_t>(kFrameWidth) * kFrameHeight * 3);
        footage.render(0.0, rgb.data());
        const int left = middle ? kMiddleLeft : kPatchLeft, right = middle ? kMiddleRight : kPatchRight;
        const int top = middle ? kMiddleTop : kPatchTop, bottom = middle ? kMiddleBottom : kPatchBottom;
        if (patched)
            for (int y = top / 2; y < bottom / 2; ++y)
                for (int x = left / 2; x < right / 2; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        rgb[(static_cast<size_t>(y) * kFrameWidth + x) * 3 + ch] = 20;
        std::vector<uint8_t> nv12;
        const Nv12Frame frame = nv12FromRgb(kFrameWidth, kFrameHeight, rgb, nv12);
        eng_setInOutput(kOutWidth, kOutHeight);
        int32_t order[2] = {-1, -1};
        EXPECT_LE(eng_load(project.c_str(), 2, order), 1);
        GlTexture out = makeOutputTexture(kOutWidth, kOutHeight);
        const uint32_t textures[5] = {frame.luma.get(), frame.luma.get(), frame.chroma.get(), frame.chroma.get(),
                                      out.get()};
        eng_render(textures, LAYOUT_MONO, 1.0f);
        EXPECT_NO_GL_ERROR("eng_render");
        const std::vector<uint8_t> rgba = readPixels(kOutWidth, kOutHeight);
        const OrvalisFrame view{nv12.data(), nv12.data() + static_cast<size_t>(kFrameWidth) * kFrameHeight,
                                kFrameWidth, kFrameHeight, kFrameWidth, kFrameWidth};
        const OrvalisFrame views[2] = {view, view};
        std::vector<uint8_t> cpu(static_cast<size_t>(kOutWidth) * kOutHeight * 3 / 2);
        EXPECT_EQ(eng_renderCpu(views, LAYOUT_MONO, 1.0f, cpu.data()), 1);
        const std::vector<uint8_t> cpuRgba = rgbaOfCpuOutput(cpu, kOutWidth, kOutHeight);
        if (const char *dir = std::getenv("ORVALIS_PREVIEW_DIR")) {
            app::writePng(std::string(dir) + "/mask-" + name + ".gl.png", kOutWidth, kOutHeight, rgba);
            app::writePng(std::string(dir) + "/mask-" + name + ".cpu.png", kOutWidth, kOutHeight, cpuRgba);
        }
        Stitched s;
        synth::PsnrMeter glMeter(kOutWidth, kOutHeight, {lenses[0].lens.yaw, lenses[1].lens.yaw});
        glMeter.add(rgba, 0.0);
        s.gl = glMeter.result().overall;
        synth::PsnrMeter cpuMeter(kOutWidth, kOutHeight, {lenses[0].lens.yaw, lenses[1].lens.yaw});
        cpuMeter.add(cpuRgba, 0.0);
        s.cpu = cpuMeter.result().overall;
        std::printf("%-10s GL %.2f dB, CPU %.2f dB\n", name, s.gl, s.cpu);
        return s;
    }
};

// An exclude mask of image 0 over the rectangle, a few pixels wider each way.
std::string maskLine(int left, int right, int top, int bottom)
{
    const std::string l = std::to_string(left - 4), r = std::to_string(right + 4), t = std::to_string(top - 4),
                      b = std::to_string(bottom + 4);
    return "k i0 t0 p\"" + l + " " + t + " " + r + " " + t + " " + r + " " + b + " " + l + " " + b + "\"\n";
}

std::string fixtureText(const std::string &name)
{
    std::ifstream in(fixtureProject(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(Masks, AMaskedPatchLeavesThePanoramaAsCleanFootageDoes)
{
    const std::string plain = fixtureText("dual-fisheye-3840.pto");
    const std::string mask = maskLine(kPatchLeft, kPatchRight, kPatchTop, kPatchBottom);
    const std::string plainPath = writeTempProject("mask-plain", plain);
    const std::string maskedPath = writeTempProject("mask-masked", plain + mask);
    const Stitched clean = stitch(plainPath, false, "clean");
    const Stitched patched = stitch(plainPath, true, "patched");
    const Stitched masked = stitch(maskedPath, true, "masked");
    // The patch costs about 3 dB unmasked (45.6 / 45.2 against 49.0 / 48.0); masked, the other lens
    // fills it (49.0 / 48.0), within the rounding of the fill's weights.
    EXPECT_LT(patched.gl, clean.gl - 2.0);
    EXPECT_LT(patched.cpu, clean.cpu - 2.0);
    EXPECT_GT(masked.gl, clean.gl - 0.5);
    EXPECT_GT(masked.cpu, clean.cpu - 0.5);
}

// A mask over what no other lens sees leaves the masked camera's pixels there, not a hole.
TEST_F(Masks, WhereNoOtherLensSeesTheMaskedPixelStays)
{
    const std::string plain = fixtureText("dual-fisheye-3840.pto");
    const std::string mask = maskLine(kMiddleLeft, kMiddleRight, kMiddleTop, kMiddleBottom);
    const Stitched patched = stitch(writeTempProject("mask-plain", plain), true, "middle", true);
    const Stitched masked = stitch(writeTempProject("mask-middle", plain + mask), true, "middleMasked", true);
    EXPECT_NEAR(masked.gl, patched.gl, 0.05);
    EXPECT_NEAR(masked.cpu, patched.cpu, 0.05);
}

// A mask over a whole lens: lens 1 takes what it sees within its grid, lens 0 keeps the rest.
// (Hiding lens 0 wherever lens 1 sees, beyond lens 1's grid too, left black strips at 26.7 dB.)
TEST_F(Masks, AMaskOverAWholeLensLeavesNoHole)
{
    const std::string plain = fixtureText("dual-fisheye-3840.pto");
    const std::string all = "k i0 t0 p\"-100 -100 2000 -100 2000 2100 -100 2100\"\n";
    const Stitched clean = stitch(writeTempProject("mask-plain", plain), false, "clean");
    const Stitched masked = stitch(writeTempProject("mask-all", plain + all), false, "all");
    EXPECT_GT(masked.gl, clean.gl - 1.5);
    EXPECT_GT(masked.cpu, clean.cpu - 1.5);
}

}  // namespace
}  // namespace orvalis::test
