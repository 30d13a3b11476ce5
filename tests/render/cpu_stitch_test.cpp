// eng_renderCpu against eng_render on the same rig and frames: a project of four fisheye cameras
// through eng_load, frames made from a longitude-latitude scene through the lens model, each
// layout rendered both ways. The two pictures must agree closely and be equally close to the
// scene; the output is NV12 in the encoder's row order.
#include "render_support.h"

#include "OrvalisEngine.h"
#include "geometry/lens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace orvalis::test {
namespace {

struct Colour {
    double y, u, v;
};

Colour scene(double lon, double lat)
{
    return {128 + 50 * std::sin(3 * lon) * std::cos(2 * lat) + 30 * std::cos(5 * lat), 128 + 30 * std::sin(lon),
            128 + 25 * std::cos(2 * lat)};
}

// One camera frame, in memory for the CPU stitch and as textures for the GL one.
struct CameraFrame {
    int size;
    std::vector<uint8_t> nv12;
    Nv12Frame textures;
    OrvalisFrame view() const
    {
        return {nv12.data(), nv12.data() + static_cast<size_t>(size) * size, size, size, size, size};
    }
};

CameraFrame makeCameraFrame(const Camera &c, int size)
{
    CameraFrame frame{size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 3 / 2), {}};
    auto colourAt = [&](double x, double y) {
        double lon = 0, lat = 0;
        imageToDirection(c, x, y, &lon, &lat);
        return scene(lon, lat);
    };
    for (int r = 0; r < size; ++r)
        for (int col = 0; col < size; ++col)
            frame.nv12[static_cast<size_t>(r) * size + col] = byteOf(colourAt((col + 0.5) / size, (r + 0.5) / size).y);
    uint8_t *chroma = frame.nv12.data() + static_cast<size_t>(size) * size;
    const int half = size / 2;
    for (int r = 0; r < half; ++r)
        for (int col = 0; col < half; ++col) {
            const Colour p = colourAt((col + 0.5) / half, (r + 0.5) / half);
            chroma[(static_cast<size_t>(r) * half + col) * 2] = byteOf(p.u);
            chroma[(static_cast<size_t>(r) * half + col) * 2 + 1] = byteOf(p.v);
        }
    frame.textures = makeFrame(size, size, [&](double x, double y) {
        const int col = std::min(size - 1, static_cast<int>(x * size)), r = std::min(size - 1, static_cast<int>(y * size));
        const int cc = std::min(half - 1, static_cast<int>(x * half)), cr = std::min(half - 1, static_cast<int>(y * half));
        return Yuv{frame.nv12[static_cast<size_t>(r) * size + col], chroma[(static_cast<size_t>(cr) * half + cc) * 2],
                   chroma[(static_cast<size_t>(cr) * half + cc) * 2 + 1]};
    });
    return frame;
}

// Limited-range BT.601 of an RGB byte triple, the inverse of the remap pass's conversion.
Colour yuvOf(const uint8_t *rgb)
{
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    return {16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256, 128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256,
            128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256};
}

struct Case {
    const char *name;
    int32_t layout;
    float verticalScale;
    const char *crop = "";  // an S crop of every image: hidden texels add nothing
};

class CpuStitch : public EngineTest, public ::testing::WithParamInterface<Case> {
protected:
    void TearDown() override
    {
        if (!path_.empty())
            std::remove(path_.c_str());
        eng_setThreads(1);
        EngineTest::TearDown();
    }
    std::string writeProject(const std::string &text)
    {
        path_ = writeTempProject("orvalis-cpu", text);
        return path_;
    }
    std::string path_;
};

// Squared error sums over Y (every pixel) and U, V (2 x 2 blocks).
struct ErrorSum {
    double squared = 0;
    long samples = 0;
    void add(double a, double b)
    {
        squared += (a - b) * (a - b);
        ++samples;
    }
    double psnr() const { return 10 * std::log10(255.0 * 255.0 / (squared / std::max(1L, samples))); }
};

TEST_P(CpuStitch, SamePictureAsTheGlRender)
{
    const Case &c = GetParam();
    std::string project = "p f2 w4096 h2048 v360\n";
    for (int yaw : {0, 90, 180, 270})
        project += "i w256 h256 f3 v200 y" + std::to_string(yaw) + " p0 r0 a0 b-0.02 c0 d0 e0 " + c.crop +
                   " n\"cam.mp4\"\n";
    int32_t order[4] = {};
    ASSERT_LE(eng_load(writeProject(project).c_str(), 4, order), ENG_LOAD_WIDE_OVERLAP);
    ASSERT_EQ(cameraCount, 4);
    std::vector<CameraFrame> frames;
    for (int i = 0; i < cameraCount; ++i)
        frames.push_back(makeCameraFrame(cameras[i], 256));

    const int W = 512, H = 256;
    eng_setInOutput(W, H);
    GlTexture out = makeOutputTexture(W, H);
    std::vector<Nv12Frame> textures;
    for (auto &f : frames)
        textures.push_back(std::move(f.textures));
    render(textures, out.get(), c.layout, c.verticalScale);
    const std::vector<uint8_t> gl = readPixels(W, H);

    std::vector<OrvalisFrame> views;
    for (const auto &f : frames)
        views.push_back(f.view());
    eng_setThreads(3);
    std::vector<uint8_t> cpu(static_cast<size_t>(W) * H * 3 / 2, 7);
    ASSERT_EQ(eng_renderCpu(views.data(), c.layout, c.verticalScale, cpu.data()), 1);

    // The CPU picture's row r is the framebuffer's row H - 1 - r, as encode() reads it.
    auto glAt = [&](int col, int r) { return &gl[(static_cast<size_t>(H - 1 - r) * W + col) * 4]; };
    ErrorSum cpuVsGl, uncovered;
    long covered = 0;
    for (int r = 0; r < H; ++r)
        for (int col = 0; col < W; ++col) {
            const uint8_t *p = glAt(col, r);
            const double y = cpu[static_cast<size_t>(r) * W + col];
            if (p[3] < 250) {
                if (p[3] == 0)
                    uncovered.add(y, 16);  // nothing drawn: black
                continue;
            }
            ++covered;
            cpuVsGl.add(y, yuvOf(p).y);
        }
    const uint8_t *chroma = cpu.data() + static_cast<size_t>(W) * H;
    for (int r = 0; r < H / 2; ++r)
        for (int col = 0; col < W / 2; ++col) {
            double u = 0, v = 0;
            bool full = true;
            for (int k = 0; k < 4; ++k) {
                const uint8_t *p = glAt(2 * col + k % 2, 2 * r + k / 2);
                full = full && p[3] >= 250;
                const Colour q = yuvOf(p);
                u += q.u / 4;
                v += q.v / 4;
            }
            if (!full)
                continue;
            cpuVsGl.add(chroma[(static_cast<size_t>(r) * W / 2 + col) * 2], u);
            cpuVsGl.add(chroma[(static_cast<size_t>(r) * W / 2 + col) * 2 + 1], v);
        }
    std::printf("%s: CPU against GL %.2f dB over %ld pixels\n", c.name, cpuVsGl.psnr(), covered);
    if (c.layout == LAYOUT_MONO && c.verticalScale == -1.0f) {
        // Against the scene itself, over the latitudes every camera sees well (the pole caps are
        // each camera's edge), both stitches come equally close.
        ErrorSum cpuVsScene, glVsScene;
        for (int r = H / 6; r < H - H / 6; ++r)
            for (int col = 0; col < W; ++col) {
                const Colour truth = scene(-pi + (col + 0.5) * 2 * pi / W, pi / 2 - (r + 0.5) * pi / H);
                cpuVsScene.add(cpu[static_cast<size_t>(r) * W + col], truth.y);
                glVsScene.add(yuvOf(glAt(col, r)).y, truth.y);
            }
        std::printf("against the scene: CPU %.2f dB, GL %.2f dB\n", cpuVsScene.psnr(), glVsScene.psnr());
        EXPECT_GT(cpuVsScene.psnr(), glVsScene.psnr() - 0.5);
    }
    EXPECT_GT(covered, W * H / 3);
    // Not identical: GL resamples twice (camera -> 2048 x 2048 intermediate -> output) in 8 bits
    // and blends band detail by mipmap level; the CPU samples the camera once.
    EXPECT_GT(cpuVsGl.psnr(), 40.0);
    EXPECT_EQ(uncovered.squared, 0.0);
}

// Flat frames come out through every kernel as through bilinear taps, to the byte: flat where a
// camera draws alone or the blend adds up to one, the same fade where a crop edge or the view's
// end leaves less. These narrow fisheyes' frames end where they alone still draw, so that
// many taps reach past a frame's edge, which the wider kernels take one at a time.
TEST_F(CpuStitch, FlatFramesComeOutAsThroughBilinearTapsUpToTheFramesEdges)
{
    std::string project = "p f2 w4096 h2048 v360\n";
    for (int yaw : {0, 90, 180, 270})
        project += "i w256 h192 f3 v110 y" + std::to_string(yaw) + " p0 r0 a0 b0 c0 d0 e0 n\"cam.mp4\"\n";
    int32_t order[4] = {};
    ASSERT_LE(eng_load(writeProject(project).c_str(), 4, order), ENG_LOAD_WIDE_OVERLAP);
    const int width = 256, height = 192, W = 512, H = 256;
    std::vector<uint8_t> flat(static_cast<size_t>(width) * height * 3 / 2, 90);
    for (size_t i = static_cast<size_t>(width) * height; i < flat.size(); i += 2) {
        flat[i] = 100;
        flat[i + 1] = 170;
    }
    const OrvalisFrame view{flat.data(), flat.data() + static_cast<size_t>(width) * height, width, height, width, width};
    const std::vector<OrvalisFrame> views(4, view);
    eng_setInOutput(W, H);
    eng_setThreads(3);
    std::vector<uint8_t> pictures[3];
    for (int32_t kernel : {INTERPOLATION_BILINEAR, INTERPOLATION_BICUBIC, INTERPOLATION_LANCZOS3}) {
        eng_setInterpolation(kernel);
        pictures[kernel].assign(static_cast<size_t>(W) * H * 3 / 2, 7);
        ASSERT_EQ(eng_renderCpu(views.data(), LAYOUT_MONO, -1.0f, pictures[kernel].data()), 1);
    }
    eng_setInterpolation(INTERPOLATION_BILINEAR);
    long flatLuma = 0, black = 0;
    for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
        flatLuma += pictures[0][i] == 90;
        black += pictures[0][i] == 16;
    }
    // The cameras draw a band about the equator, and nothing at the poles.
    EXPECT_GT(flatLuma, W * H / 3);
    EXPECT_GT(black, W * H / 10);
    for (int kernel : {INTERPOLATION_BICUBIC, INTERPOLATION_LANCZOS3}) {
        long differing = 0;
        for (size_t i = 0; i < pictures[0].size(); ++i)
            differing += pictures[kernel][i] != pictures[0][i];
        EXPECT_EQ(differing, 0) << "kernel " << kernel;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CpuStitch,
                         ::testing::Values(Case{"mono", LAYOUT_MONO, -1.0f},
                                           Case{"top_bottom", LAYOUT_TOP_BOTTOM, -1.0f},
                                           Case{"side_by_side", LAYOUT_SIDE_BY_SIDE, -1.0f},
                                           Case{"squeezed_upright", LAYOUT_MONO, 0.5f},
                                           Case{"cropped", LAYOUT_MONO, -1.0f, "S24,232,24,232"}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvalis::test
