// Both renders against the scene on every fixture project: frames painted from the scene through
// each camera's lens (yaw, pitch and roll), stitched on the GPU and on the CPU, and each compared
// with the scene itself over the sphere to +-60 degrees and within the blend bands. The seams
// must cost no more than the rest of the sphere, and the two renders come close to each other.
#include "rig_scene.h"

#include "OrvalisEngine.h"
#include "fixtures.h"
#include "synth/fine_scene.h"
#include "render/camera_colours.h"
#include "render/yuv_colour.h"
#include "synth/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvalis::test {
namespace {

// The demo scene (finest wavelength about 7 degrees), which frames of a modest size and the
// panorama both resolve, so that what differs is the stitch and not how each render aliases.
void demoScene(double lon, double lat, double *y, double *u, double *v)
{
    static const app::synth::SceneMoment moment = app::synth::sceneMoment(0.0);
    const app::synth::Rgb c = app::synth::sceneColour(app::synth::sceneDirection(lon, lat), moment);
    *y = 16 + 65.481 * c.r + 128.553 * c.g + 24.966 * c.b;
    *u = 128 - 37.797 * c.r - 74.203 * c.g + 112.0 * c.b;
    *v = 128 + 112.0 * c.r - 93.786 * c.g - 18.214 * c.b;
}

// The fine scene (wavelengths down to 0.35 degrees), for the full-size measurement.
void fineScene(double lon, double lat, double *y, double *u, double *v)
{
    const app::synth::Rgb c = app::synth::fineSceneColour(static_cast<float>(std::cos(lat) * std::cos(lon)),
                                                          static_cast<float>(std::cos(lat) * std::sin(lon)),
                                                          static_cast<float>(std::sin(lat)));
    *y = 16 + 65.481 * c.r + 128.553 * c.g + 24.966 * c.b;
    *u = 128 - 37.797 * c.r - 74.203 * c.g + 112.0 * c.b;
    *v = 128 + 112.0 * c.r - 93.786 * c.g - 18.214 * c.b;
}

// The luma plane of eng_renderCpu's NV12 picture, rows in readPixels' order (bottom first).
std::vector<uint8_t> cpuLuma(const std::vector<RigFrame> &frames, int width, int height)
{
    std::vector<OrvalisFrame> views;
    for (const RigFrame &f : frames)
        views.push_back({f.luma.data(), f.chroma.data(), f.width, f.height, f.width, f.width / 2 * 2});
    std::vector<uint8_t> nv12(static_cast<size_t>(width) * height * 3 / 2);
    if (eng_renderCpu(views.data(), LAYOUT_MONO, 1.0f, nv12.data()) != 1)
        return {};
    std::vector<uint8_t> luma(static_cast<size_t>(width) * height);
    for (int r = 0; r < height; ++r)
        std::copy_n(&nv12[static_cast<size_t>(height - 1 - r) * width], width, &luma[static_cast<size_t>(r) * width]);
    return luma;
}

const char *getenvDump() { return std::getenv("ORVALIS_PREVIEW_DIR"); }

// Whether own-frame longitude theta of camera c lies in one of its blend bands (view 0).
bool inBand(const Camera &c, double theta)
{
    auto within = [&](double a, double b) { return theta >= std::min(a, b) && theta < std::max(a, b); };
    return within(c.prevSoloEnd[0], c.soloStart[0]) || within(c.soloEnd[0], c.nextSoloStart[0]);
}

// Measured at this size as the command stitches (luma, dB against the scene), less half a
// decibel: GL 55.0 / 55.3, 54.8 / 55.1, 55.3 / 55.4, 54.8 / 55.1, 55.1 / 55.3 and CPU 56.1 /
// 56.9, 56.1 / 56.9, 56.9 / 57.0, 56.4 / 57.0, 56.4 / 57.0 (whole / bands), CPU against GL 55.5,
// 55.2, 54.9, 54.6, 55.1. At this level the figures are mostly rounding: the GL picture is
// rounded to RGB bytes and again to luma, the CPU's once, which keeps the GL render a decibel or
// more below; apart holds that gap (GL below CPU by 1.2 to 1.9 dB) and half a decibel more.
struct Expected {
    const char *file;
    double glWhole, glBands, cpuWhole, cpuBands, between, apart;
};
const Expected kExpected[] = {
    {"dual-fisheye-3840.pto", 54.5, 54.8, 55.6, 56.3, 55.0, 1.7},
    {"dual-fisheye-7776.pto", 54.3, 54.6, 55.6, 56.3, 54.7, 2.3},
    {"hugin-8cam-rolled.pto", 54.7, 54.8, 56.3, 56.4, 54.4, 2.1},
    {"ptgui-4cam-portrait-a.pts", 54.3, 54.5, 55.9, 56.4, 54.0, 2.1},
    {"ptgui-4cam-portrait-b.pts", 54.5, 54.8, 55.9, 56.4, 54.5, 1.9},
};

const Expected &expectedFor(const std::string &file)
{
    for (const Expected &e : kExpected)
        if (file == e.file)
            return e;
    ADD_FAILURE() << "no figures for " << file;
    return kExpected[0];
}

struct Psnr {
    double squared = 0;
    long samples = 0;
    void add(double d)
    {
        squared += d * d;
        ++samples;
    }
    double db() const { return 10 * std::log10(255.0 * 255.0 * std::max(1L, samples) / std::max(squared, 1e-9)); }
};

class SceneAgreement : public EngineTest, public ::testing::WithParamInterface<FixtureRig> {};

TEST_P(SceneAgreement, CpuAndGlComeAsCloseToTheScene)
{
    const FixtureRig &c = GetParam();
    // ORVALIS_FULL_SCENE=1 measures at full size: the frames as the project gives them, a
    // 3840 x 1920 panorama and the fine scene (a minute or more; not for the suite).
    const bool full = std::getenv("ORVALIS_FULL_SCENE") != nullptr;
    const RigScene scene = full ? RigScene(fineScene) : RigScene(demoScene);
    const int W = full ? 3840 : 1024, H = W / 2;
    eng_setInOutput(W, H);
    std::vector<int32_t> order(c.images);
    ASSERT_LE(eng_load(fixtureProject(c.file).c_str(), c.images, order.data()), ENG_LOAD_WIDE_OVERLAP);
    std::vector<RigFrame> frames;
    for (int i = 0; i < cameraCount; ++i) {
        // Frames of at most 640 pixels across, the image's shape kept.
        const double scale = full ? 1.0 : std::min(1.0, 640.0 / std::max(cameras[i].width, cameras[i].height));
        const int w = std::max(8, static_cast<int>(cameras[i].width * scale) / 2 * 2);
        const int h = std::max(8, static_cast<int>(cameras[i].height * scale) / 2 * 2);
        frames.push_back(paintFrame(cameras[i], w, h, scene));
    }
    struct Setting {
        const char *name;
        int kernel, followOutput;
    };
    // As the orvalis command stitches (Lanczos-3, the intermediate sized to the output), and the
    // library's defaults (bilinear, the fixed intermediate).
    for (const Setting &setting : {Setting{"command", INTERPOLATION_LANCZOS3, 1}, Setting{"defaults", INTERPOLATION_BILINEAR, 0}}) {
        if (full && setting.followOutput == 0)
            continue;  // the full measurement is of the command's setting
        eng_setInterpolation(setting.kernel);
        eng_setIntermediateSizing(setting.followOutput, 0);
        const std::vector<uint8_t> gl = glStitchPixels(frames, W, H);
        const std::vector<uint8_t> cpu = cpuLuma(frames, W, H);
        ASSERT_EQ(gl.size(), cpu.size() * 4);
        const YuvEncoding coding = encodingOf(outputColourFor(W, H));
        std::vector<uint8_t> sceneLuma(getenvDump() ? static_cast<size_t>(W) * H : 0);
        std::vector<Psnr> glSectors(72), cpuSectors(72);  // 5 degrees of longitude each, for the full measurement
        Psnr glWhole, cpuWhole, glBands, cpuBands, between;
        for (int row = 0; row < H; ++row) {
            const double lat = outputLatitude(row, H);
            if (std::fabs(lat) > pi / 3)
                continue;
            for (int col = 0; col < W; ++col) {
                const double lon = outputLongitude(col, W);
                bool band = false;
                for (int k = 0; k < cameraCount; ++k)
                    band = band || inBand(cameras[k], std::remainder(lon - cameras[k].yaw, 2 * pi));
                // Luma as the encoder gets it: the CPU stitch's own, the GL render's coded from its
                // RGB and rounded. (Colour would measure the format: the NV12 picture's chroma
                // has half the resolution.)
                double y, u, v;
                scene(lon, lat, &y, &u, &v);
                const double l = 1.164 * (y - 16), cb = u - 128, cr = v - 128;
                const double rgb[3] = {l + 1.596 * cr, l - 0.813 * cr - 0.391 * cb, l + 2.018 * cb};
                const size_t p = static_cast<size_t>(row) * W + col;
                double expected = 255 * coding.lumaOffset, g = expected;
                for (int ch = 0; ch < 3; ++ch) {
                    expected += coding.toY[ch] * std::clamp(rgb[ch], 0.0, 255.0);
                    g += coding.toY[ch] * gl[p * 4 + ch];
                }
                g = std::round(g);
                if (!sceneLuma.empty())
                    sceneLuma[p] = static_cast<uint8_t>(std::lround(std::clamp(expected, 0.0, 255.0)));
                const double k = cpu[p];
                glWhole.add(g - expected);
                cpuWhole.add(k - expected);
                const size_t sector = std::min<size_t>(71, static_cast<size_t>(col) * 72 / W);
                glSectors[sector].add(g - expected);
                cpuSectors[sector].add(k - expected);
                between.add(g - k);
                if (band) {
                    glBands.add(g - expected);
                    cpuBands.add(k - expected);
                }
            }
        }
        if (const char *dump = std::getenv("ORVALIS_PREVIEW_DIR")) {
            const std::string base = std::string(dump) + "/" + c.file + "." + setting.name;
            if (FILE *f = std::fopen((base + ".gl.ppm").c_str(), "wb")) {
                std::fprintf(f, "P6 %d %d 255\n", W, H);
                for (size_t p = 0; p < gl.size(); p += 4)
                    std::fwrite(&gl[p], 1, 3, f);
                std::fclose(f);
            }
            if (FILE *f = std::fopen((base + ".scene.pgm").c_str(), "wb")) {
                std::fprintf(f, "P5 %d %d 255\n", W, H);
                std::fwrite(sceneLuma.data(), 1, sceneLuma.size(), f);
                std::fclose(f);
            }
            if (FILE *f = std::fopen((base + ".cpu.pgm").c_str(), "wb")) {
                std::fprintf(f, "P5 %d %d 255\n", W, H);
                std::fwrite(cpu.data(), 1, cpu.size(), f);
                std::fclose(f);
            }
        }
        std::printf("%-26s %-8s against the scene: GL %.2f CPU %.2f dB (bands: GL %.2f CPU %.2f dB); CPU against GL %.2f dB\n",
                    c.file, setting.name, glWhole.db(), cpuWhole.db(), glBands.db(), cpuBands.db(), between.db());
        // At full size (the fine scene, luma, as the command stitches), whole sphere / bands:
        //   project          GL            CPU           CPU against GL
        //   dual-3840        52.7 / 53.9   50.6 / 52.7   51.1
        //   dual-7776        52.8 / 53.5   52.8 / 54.2   51.9
        //   8cam-rolled      54.2 / 54.3   54.4 / 54.5   52.4
        //   PTGui a          54.3 / 54.5   54.0 / 54.6   52.6
        //   PTGui b          54.3 / 54.5   53.8 / 54.6   52.7
        // Both renders blend the bands with the same crossfade, so neither loses there. On
        // dual-3840 the CPU's colour pass (BT.601 cameras re-encoded for the BT.709 output per
        // camera pixel) and the scene's colours past the gamut cost it 2 dB.
        if (full) {
            for (int k = 0; k < 72; ++k)
                std::printf("  longitude %4d..%4d: GL %.2f CPU %.2f dB\n", -180 + 5 * k, -175 + 5 * k,
                            glSectors[k].db(), cpuSectors[k].db());
            continue;
        }
        if (setting.followOutput) {
            // As the command stitches, each render's floor (whole sphere and bands), the two
            // renders against each other, and how far apart they may lie against the scene.
            const Expected &e = expectedFor(c.file);
            EXPECT_GT(glWhole.db(), e.glWhole);
            EXPECT_GT(glBands.db(), e.glBands);
            EXPECT_GT(cpuWhole.db(), e.cpuWhole);
            EXPECT_GT(cpuBands.db(), e.cpuBands);
            EXPECT_GT(between.db(), e.between);
            EXPECT_LT(std::fabs(glWhole.db() - cpuWhole.db()), e.apart);
            EXPECT_LT(std::fabs(glBands.db() - cpuBands.db()), e.apart);
        } else {
            // The defaults: the fixed intermediate (mipmaps picked by the larger footprint side)
            // loses detail that the CPU stitch keeps.
            EXPECT_GT(glWhole.db(), 44.0);
            EXPECT_GT(cpuWhole.db(), 50.0);
            EXPECT_LT(std::fabs(glWhole.db() - cpuWhole.db()), 12.5);
        }
        // The seams cost neither render more than a decibel.
        EXPECT_GT(glBands.db(), glWhole.db() - 1.0);
        EXPECT_GT(cpuBands.db(), cpuWhole.db() - 1.0);
    }
    eng_setInterpolation(INTERPOLATION_BILINEAR);
    eng_setIntermediateSizing(0, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SceneAgreement,
                         ::testing::ValuesIn(kFixtureRigs),
                         [](const auto &info) { return fixtureTestName(info.param.file); });

}  // namespace
}  // namespace orvalis::test
