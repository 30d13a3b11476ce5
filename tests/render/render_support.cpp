#include "render_support.h"

#include "render/camera_colours.h"
#include "render/yuv_colour.h"

#include "OrvalisEngine.h"
#include "geometry/layout.h"
#include "geometry/lens.h"
#include "geometry/rig_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace orvalis::test {

Nv12Frame makeFrame(int width, int height, const std::function<Yuv(double x, double y)> &pixel, bool nearest)
{
    std::vector<uint8_t> lumaBytes(static_cast<size_t>(width) * height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            lumaBytes[static_cast<size_t>(r) * width + c] = pixel((c + 0.5) / width, (r + 0.5) / height).y;
    const int cw = width / 2, ch = height / 2;
    std::vector<uint8_t> chromaBytes(static_cast<size_t>(cw) * ch * 2);
    for (int r = 0; r < ch; ++r)
        for (int c = 0; c < cw; ++c) {
            const Yuv p = pixel((c + 0.5) / cw, (r + 0.5) / ch);
            chromaBytes[(static_cast<size_t>(r) * cw + c) * 2] = p.u;
            chromaBytes[(static_cast<size_t>(r) * cw + c) * 2 + 1] = p.v;
        }
    return uploadNv12(lumaBytes.data(), chromaBytes.data(), width, height, nearest);
}

Nv12Frame uploadNv12(const uint8_t *luma, const uint8_t *chroma, int width, int height, bool nearest)
{
    Nv12Frame frame{GlTexture::create(), GlTexture::create()};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    auto upload = [filter](GLuint texture, GLenum format, int w, int h, const uint8_t *data) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, format, GL_UNSIGNED_BYTE, data);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    };
    upload(frame.luma.get(), GL_RED, width, height, luma);
    upload(frame.chroma.get(), GL_RG, width / 2, height / 2, chroma);
    return frame;
}

void imageToDirection(const Camera &c, double x, double y, double *lon, double *lat)
{
    const double X = (x - c.centerX) / c.scaleX - c.shiftX, Y = (y - c.centerY) / c.scaleY - c.shiftY;
    const double R = std::hypot(X, Y);
    const double angle = idealRadius(c, R) / c.angleToRadius;
    const double s = R > 0 ? std::sin(angle) * X / R : 0, v = R > 0 ? std::sin(angle) * Y / R : 0;
    const double f = std::cos(angle);
    // Undo the roll about the optical axis, then the pitch (the lens model's camera frame run
    // backwards); with neither, the ray is (s, v, f) as it stands.
    const double cr = std::cos(c.roll), sr = std::sin(c.roll), cp = std::cos(c.pitch), sp = std::sin(c.pitch);
    const double right = cr * s + sr * v, up = -sr * s + cr * v;
    const double vertical = cp * up + sp * f, forward = -sp * up + cp * f;
    *lon = c.yaw + std::atan2(right, forward);
    *lat = std::atan2(vertical, std::hypot(right, forward));
}

GlTexture makeOutputTexture(int width, int height, uint32_t fill)
{
    GlTexture texture = GlTexture::create();
    std::vector<uint32_t> texels(static_cast<size_t>(width) * height, fill);
    glBindTexture(GL_TEXTURE_2D, texture.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

std::vector<uint8_t> readPixels(int width, int height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<uint8_t> readTexture2048(GLuint texture)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(kRemapSize) * kRemapSize * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void fillIdentityRemap(Camera &camera)
{
    static const std::vector<uint32_t> words = [] {
        std::vector<uint32_t> table(static_cast<size_t>(kRemapSize) * kRemapSize);
        for (int i = 0; i < kRemapSize; ++i)
            for (int j = 0; j < kRemapSize; ++j) {
                const auto x16 = static_cast<uint32_t>((j + 0.5) / kRemapSize * 65535.0);
                const auto y16 = static_cast<uint32_t>((i + 0.5) / kRemapSize * 65535.0);
                table[static_cast<size_t>(i) * kRemapSize + j] = (x16 << 16) | y16;
            }
        return table;
    }();
    glBindTexture(GL_TEXTURE_2D, camera.remapTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kRemapSize, kRemapSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, words.data());
}

void installRing(const RingDescription &ring)
{
    const auto n = static_cast<int32_t>(ring.yaws.size());
    Camera *rig = allocateRig(n);
    ASSERT_NE(rig, nullptr);
    installRig(rig, n);
    for (int i = 0; i < n; ++i) {
        Camera &c = rig[i];
        c.yaw = ring.yaws[i];
        c.lonSpan = ring.lonSpan;
        c.latMin = ring.latMin;
        c.latMax = ring.latMax;
        c.width = ring.frameWidth;
        c.height = ring.frameHeight;
        fillIdentityRemap(c);
    }
    std::vector<int32_t> order(n);
    sortByYaw(rig, n, order.data());
    linkNeighbours(rig, n, order.data());
    placeSeams(rig, n);
    setRigLaidOut(true);
}

double outputLongitude(int column, int width) { return -pi + (column + 0.5) * 2 * pi / width; }
double outputLatitude(int row, int height) { return pi / 2 - (row + 0.5) * pi / height; }

Nv12Frame makeRingFrame(const Camera &camera, int width, int height,
                        const std::function<Yuv(double longitude, double latitude)> &scene, bool nearest)
{
    return makeFrame(
        width, height,
        [&](double x, double y) {
            return scene(camera.yaw + (x - 0.5) * camera.lonSpan, camera.latMin + y * (camera.latMax - camera.latMin));
        },
        nearest);
}

void render(const std::vector<Nv12Frame> &frames, GLuint output, int32_t layout, float verticalScale)
{
    std::vector<uint32_t> textures;
    for (const Nv12Frame &f : frames)
        textures.push_back(f.luma.get());
    for (const Nv12Frame &f : frames)
        textures.push_back(f.chroma.get());
    textures.push_back(output);
    eng_render(textures.data(), layout, verticalScale);
}

void EngineTest::SetUp()
{
    GlTest::SetUp();
    eng_init();
}

void EngineTest::TearDown()
{
    eng_clean();
    eng_setInOutput(4096, 2048);
    EXPECT_NO_GL_ERROR("the test and eng_clean");
}

ProjectSharedFrame projectSharedFrame(
    const std::string &project, int width, int height,
    const std::function<void(const app::synth::SharedFrameFootage &footage, uint8_t *rgb)> &paint,
    std::string *error)
{
    ProjectSharedFrame shared;
    shared.lenses = app::synth::readProjectLenses(project, error);
    if (shared.lenses.size() != 2)
        return shared;
    const app::synth::SharedFrameFootage footage(shared.lenses, width, height);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    paint(footage, rgb.data());
    shared.frame = nv12FromRgb(width, height, rgb, shared.nv12);
    return shared;
}

std::string writeTempProject(const std::string &prefix, const std::string &text)
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);
    const std::string path = std::string(name.data()) + ".pto";
    std::rename(name.data(), path.c_str());
    std::FILE *file = std::fopen(path.c_str(), "wb");
    std::fputs(text.c_str(), file);
    std::fclose(file);
    return path;
}

Nv12Frame nv12FromRgb(int width, int height, const std::vector<uint8_t> &rgb, std::vector<uint8_t> &bytes)
{
    std::vector<uint8_t> luma(static_cast<size_t>(width) * height);
    std::vector<double> u(luma.size()), v(luma.size());
    for (size_t i = 0; i < luma.size(); ++i) {
        const double r = rgb[3 * i] / 255.0, g = rgb[3 * i + 1] / 255.0, b = rgb[3 * i + 2] / 255.0;
        luma[i] = static_cast<uint8_t>(std::lround(16 + 65.481 * r + 128.553 * g + 24.966 * b));
        u[i] = 128 - 37.797 * r - 74.203 * g + 112.0 * b;
        v[i] = 128 + 112.0 * r - 93.786 * g - 18.214 * b;
    }
    const int cw = width / 2, ch = height / 2;
    std::vector<uint8_t> chroma(static_cast<size_t>(cw) * ch * 2);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            double su = 0, sv = 0;
            for (int k = 0; k < 4; ++k) {
                const size_t at = static_cast<size_t>(2 * y + k / 2) * width + 2 * x + k % 2;
                su += u[at];
                sv += v[at];
            }
            chroma[(static_cast<size_t>(y) * cw + x) * 2] = static_cast<uint8_t>(std::lround(su / 4));
            chroma[(static_cast<size_t>(y) * cw + x) * 2 + 1] = static_cast<uint8_t>(std::lround(sv / 4));
        }
    Nv12Frame frame = uploadNv12(luma.data(), chroma.data(), width, height);
    bytes = luma;
    bytes.insert(bytes.end(), chroma.begin(), chroma.end());
    return frame;
}


std::vector<uint8_t> rgbaOfCpuOutput(const std::vector<uint8_t> &nv12, int width, int height)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    // The CPU stitch codes its picture as the output is coded (BT.709 for HD sizes by default).
    const YuvDecoding coding = decodingOf(outputColourFor(width, height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const uint8_t *uv =
                &nv12[static_cast<size_t>(width) * height + (static_cast<size_t>(row / 2) * (width / 2) + column / 2) * 2];
            double rgb[3];
            rgbOfBytes(coding, nv12[static_cast<size_t>(row) * width + column], uv[0], uv[1], rgb);
            uint8_t *p = &rgba[(static_cast<size_t>(height - 1 - row) * width + column) * 4];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(std::clamp(std::lround(rgb[c]), 0L, 255L));
            p[3] = 255;
        }
    return rgba;
}

const std::array<FixtureRig, 5> kFixtureRigs = {{{"dual-fisheye-3840.pto", 2},
                                                 {"dual-fisheye-7776.pto", 2},
                                                 {"hugin-8cam-rolled.pto", 8},
                                                 {"ptgui-4cam-portrait-a.pts", 4},
                                                 {"ptgui-4cam-portrait-b.pts", 4}}};

std::string fixtureTestName(const std::string &file)
{
    std::string name = file.substr(0, file.find('.'));
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name;
}

}  // namespace orvalis::test
