// The CPU stitch against the GL render on every fixture project: the same frames (painted from a
// detailed scene at a reduced size), the same kernel, the whole sphere compared pixel by pixel.
#include "rig_scene.h"

#include "OrvalisEngine.h"
#include "fixtures.h"
#include "synth/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace orvalis::test {
namespace {

// The demo scene (finest wavelength about 7 degrees, which the reduced frames resolve), as a
// camera writes it: limited-range BT.601. Finer detail would alias in the frames themselves, and
// the two renders would differ in how they alias, not in the picture.
void smoothScene(double lon, double lat, double *y, double *u, double *v)
{
    static const app::synth::SceneMoment moment = app::synth::sceneMoment(0.0);
    const app::synth::Rgb c = app::synth::sceneColour(app::synth::sceneDirection(lon, lat), moment);
    *y = 16 + 65.481 * c.r + 128.553 * c.g + 24.966 * c.b;
    *u = 128 - 37.797 * c.r - 74.203 * c.g + 112.0 * c.b;
    *v = 128 + 112.0 * c.r - 93.786 * c.g - 18.214 * c.b;
}

struct AgreementCase {
    const char *file;
    int images;
    double minimumDb;  // CPU against GL over every pixel both fill
};

class FixtureAgreement : public EngineTest, public ::testing::WithParamInterface<AgreementCase> {};

TEST_P(FixtureAgreement, CpuAndGlMakeTheSamePanorama)
{
    const AgreementCase &c = GetParam();
    const int W = 1024, H = 512;
    eng_setInOutput(W, H);
    std::vector<int32_t> order(c.images);
    ASSERT_LE(eng_load(fixtureProject(c.file).c_str(), c.images, order.data()), ENG_LOAD_WIDE_OVERLAP);
    std::vector<RigFrame> frames;
    for (int i = 0; i < cameraCount; ++i) {
        // The frames at a quarter or less, keeping the image's shape (the lens values are fractions of it).
        const double scale = std::min(1.0, 640.0 / std::max(cameras[i].width, cameras[i].height));
        const int w = std::max(8, static_cast<int>(cameras[i].width * scale) / 2 * 2);
        const int h = std::max(8, static_cast<int>(cameras[i].height * scale) / 2 * 2);
        frames.push_back(paintFrame(cameras[i], w, h, smoothScene));
    }
    for (int kernel : {INTERPOLATION_BILINEAR, INTERPOLATION_LANCZOS3}) {
        eng_setInterpolation(kernel);
        const std::vector<uint8_t> gl = glStitchPixels(frames, W, H);
        const std::vector<uint8_t> cpu = cpuStitchPixels(frames, W, H);
        ASSERT_EQ(gl.size(), cpu.size());
        double squared = 0;
        long samples = 0;
        for (size_t p = 0; p < gl.size(); p += 4) {
            if (gl[p + 3] < 250)
                continue;
            for (int ch = 0; ch < 3; ++ch) {
                const double d = static_cast<double>(gl[p + ch]) - cpu[p + ch];
                squared += d * d;
            }
            samples += 3;
        }
        const double psnr = 10 * std::log10(255.0 * 255.0 * std::max(1L, samples) / std::max(squared, 1e-9));
        std::printf("%-28s %s: CPU against GL %.2f dB over %.0f%% of the panorama\n", c.file,
                    kernel == INTERPOLATION_BILINEAR ? "bilinear" : "lanczos3", psnr,
                    100.0 * samples / 3 / (W * H));
        EXPECT_GT(psnr, c.minimumDb);
    }
    eng_setInterpolation(INTERPOLATION_BILINEAR);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureAgreement,
                         // Measured 44.1 / 42.7 / 40.7 / 40.5 / 40.5 dB bilinear, Lanczos-3 within 1.8 of
                         // each. (Painted without their pitch and roll, the rolled rig's frames joined
                         // unlike pictures at its seams, which the two blends join differently: 35.7 dB.)
                         ::testing::Values(AgreementCase{"dual-fisheye-3840.pto", 2, 42.0},
                                           AgreementCase{"dual-fisheye-7776.pto", 2, 41.0},
                                           AgreementCase{"hugin-8cam-rolled.pto", 8, 38.5},
                                           AgreementCase{"ptgui-4cam-portrait-a.pts", 4, 38.0},
                                           AgreementCase{"ptgui-4cam-portrait-b.pts", 4, 38.0}),
                         [](const auto &info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// Where the output minifies the cameras strongly (four 1024-pixel fisheyes into 512 x 256), the
// CPU stitch prefilters them as the GL render's mipmaps do, so fine detail does not alias in one
// render only.
TEST_F(EngineTest, CpuPrefiltersWhereTheOutputMinifies)
{
    const int W = 512, H = 256;
    eng_setInOutput(W, H);
    int32_t order[4] = {};
    ASSERT_LE(eng_load(writeTempProject("minify", fisheyeRigProject(4, 1024, 200)).c_str(), 4, order),
              ENG_LOAD_WIDE_OVERLAP);
    std::vector<RigFrame> frames;
    for (int i = 0; i < cameraCount; ++i)
        frames.push_back(paintFrame(cameras[i], 1024, 1024, detailedScene));
    const std::vector<uint8_t> gl = glStitchPixels(frames, W, H);
    const std::vector<uint8_t> cpu = cpuStitchPixels(frames, W, H);
    ASSERT_EQ(gl.size(), cpu.size());
    double squared = 0;
    long samples = 0;
    for (size_t p = 0; p < gl.size(); p += 4)
        if (gl[p + 3] >= 250)
            for (int ch = 0; ch < 3; ++ch) {
                const double d = static_cast<double>(gl[p + ch]) - cpu[p + ch];
                squared += d * d;
                ++samples;
            }
    const double psnr = 10 * std::log10(255.0 * 255.0 * std::max(1L, samples) / std::max(squared, 1e-9));
    std::printf("minified 3.6 times: CPU against GL %.2f dB\n", psnr);
    // 28.8 dB; sampling the frames unfiltered, the CPU stitch aliased the detail: 21.8 dB.
    EXPECT_GT(psnr, 26.0);
}

}  // namespace
}  // namespace orvalis::test
