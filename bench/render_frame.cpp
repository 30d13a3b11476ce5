// One eng_render of four 1920 x 1920 cameras into a 4096 x 2048 panorama, per output layout:
// four remap passes with mipmap generation, then the band and solo strips of each view.

#include "OrvalisEngine.h"
#include "bench_gl.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFrameSize = 1920;
constexpr int kOutputWidth = 4096, kOutputHeight = 2048;

GLuint makeTexture(GLenum format, int width, int height, const std::vector<uint8_t> &data)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, format, GL_UNSIGNED_BYTE, data.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

// The engine with a loaded four-camera rig (190-degree fisheyes a quarter turn apart), four NV12
// frames of a busy pattern and the output texture: [luma 0..3, chroma 0..3, output].
struct Stage {
    bool ready = false;
    std::vector<uint32_t> textures;
};

Stage &stage()
{
    static Stage s = [] {
        Stage made;
        if (!orvalis::bench::ensureGlContext())
            return made;
        eng_init();
        eng_setInOutput(kOutputWidth, kOutputHeight);
        char path[] = "/tmp/orvalis_bench_render_XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            return made;
        close(fd);
        const std::string project = std::string(path) + ".pto";
        std::rename(path, project.c_str());
        if (std::FILE *file = std::fopen(project.c_str(), "wb")) {
            std::fputs("p f2 w4096 h2048 v360\n", file);
            for (int yaw : {0, 90, 180, 270})
                std::fprintf(file, "i w%d h%d f3 v190 y%d p0 r0 a0 b-0.02 c0 d0 e0 n\"cam.mp4\"\n", kFrameSize,
                             kFrameSize, yaw);
            std::fclose(file);
        }
        int32_t order[4] = {};
        const int32_t result = eng_load(project.c_str(), 4, order);
        std::remove(project.c_str());
        if (result > ENG_LOAD_WIDE_OVERLAP) {
            std::fprintf(stderr, "eng_load returned %d\n", result);
            return made;
        }
        std::vector<uint8_t> luma(static_cast<size_t>(kFrameSize) * kFrameSize);
        std::vector<uint8_t> chroma(static_cast<size_t>(kFrameSize) * kFrameSize / 2);
        for (size_t i = 0; i < luma.size(); ++i)
            luma[i] = static_cast<uint8_t>(16 + (i * 7 + i / kFrameSize * 13) % 220);
        for (size_t i = 0; i < chroma.size(); ++i)
            chroma[i] = static_cast<uint8_t>(96 + i % 64);
        std::vector<uint32_t> chromaNames;
        for (int i = 0; i < 4; ++i) {
            made.textures.push_back(makeTexture(GL_RED, kFrameSize, kFrameSize, luma));
            chromaNames.push_back(makeTexture(GL_RG, kFrameSize / 2, kFrameSize / 2, chroma));
        }
        made.textures.insert(made.textures.end(), chromaNames.begin(), chromaNames.end());
        made.textures.push_back(makeTexture(GL_RGBA, kOutputWidth, kOutputHeight,
                                            std::vector<uint8_t>(size_t(kOutputWidth) * kOutputHeight * 4)));
        made.ready = true;
        return made;
    }();
    return s;
}

const char *const kLayoutNames[] = {"mono", "side_by_side", "top_bottom", "view1", "view2"};

void BM_RenderFrame(benchmark::State &state)
{
    Stage &s = stage();
    if (!s.ready) {
        state.SkipWithError("no GL context or rig");
        return;
    }
    const auto layout = static_cast<int32_t>(state.range(0));
    for (auto _ : state)
        eng_render(s.textures.data(), layout, 1.0f);  // ends with glFinish: the frame is done
    state.SetLabel(kLayoutNames[layout]);
}
BENCHMARK(BM_RenderFrame)->DenseRange(LAYOUT_MONO, LAYOUT_VIEW2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

