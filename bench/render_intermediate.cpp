// Render time per frame with the fixed 2048 x 2048 intermediate against the intermediate sized to
// the output, at 3840 and 7680 wide: four 200-degree fisheyes of 3072 x 3072, mono layout.

#include "OrvalisEngine.h"
#include "bench_gl.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFrameSize = 3072;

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

// The loaded rig and its frames: [luma 0..3, chroma 0..3]; output textures are made per size.
struct Stage {
    bool ready = false;
    std::vector<uint32_t> frames;
    std::map<int, GLuint> outputs;
};

Stage &stage()
{
    static Stage s = [] {
        Stage made;
        if (!orvalis::bench::ensureGlContext())
            return made;
        eng_init();
        char path[] = "/tmp/orvalis_bench_intermediate_XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            return made;
        close(fd);
        const std::string project = std::string(path) + ".pto";
        std::rename(path, project.c_str());
        if (std::FILE *file = std::fopen(project.c_str(), "wb")) {
            std::fputs("p f2 w4096 h2048 v360\n", file);
            for (int yaw : {0, 90, 180, 270})
                std::fprintf(file, "i w%d h%d f3 v200 y%d p0 r0 a0 b-0.01 c0 d0 e0 n\"cam.mp4\"\n", kFrameSize,
                             kFrameSize, yaw);
            std::fclose(file);
        }
        int32_t order[4] = {};
        const int32_t result = eng_load(project.c_str(), 4, order);
        std::remove(project.c_str());
        if (result > ENG_LOAD_WIDE_OVERLAP)
            return made;
        std::vector<uint8_t> luma(static_cast<size_t>(kFrameSize) * kFrameSize);
        std::vector<uint8_t> chroma(static_cast<size_t>(kFrameSize) * kFrameSize / 2);
        for (size_t i = 0; i < luma.size(); ++i)
            luma[i] = static_cast<uint8_t>(16 + (i * 7 + i / kFrameSize * 13) % 220);
        for (size_t i = 0; i < chroma.size(); ++i)
            chroma[i] = static_cast<uint8_t>(96 + i % 64);
        std::vector<uint32_t> chromaNames;
        for (int i = 0; i < 4; ++i) {
            made.frames.push_back(makeTexture(GL_RED, kFrameSize, kFrameSize, luma));
            chromaNames.push_back(makeTexture(GL_RG, kFrameSize / 2, kFrameSize / 2, chroma));
        }
        made.frames.insert(made.frames.end(), chromaNames.begin(), chromaNames.end());
        made.ready = true;
        return made;
    }();
    return s;
}

// Arguments: output width (height half of it), and 0 for the fixed intermediate or 1 for sized.
void BM_RenderIntermediate(benchmark::State &state)
{
    Stage &s = stage();
    if (!s.ready) {
        state.SkipWithError("no GL context or rig");
        return;
    }
    const int width = static_cast<int>(state.range(0)), height = width / 2;
    GLuint &output = s.outputs[width];
    if (output == 0)
        output = makeTexture(GL_RGBA, width, height, std::vector<uint8_t>(size_t(width) * height * 4));
    std::vector<uint32_t> textures = s.frames;
    textures.push_back(output);
    eng_setInOutput(width, height);
    eng_setIntermediateSizing(static_cast<int32_t>(state.range(1)), 0);
    eng_render(textures.data(), LAYOUT_MONO, 1.0f);  // sizes the intermediate outside the timing
    for (auto _ : state)
        eng_render(textures.data(), LAYOUT_MONO, 1.0f);
    state.SetLabel(std::to_string(width) + (state.range(1) ? " sized" : " fixed 2048"));
}
BENCHMARK(BM_RenderIntermediate)
    ->Args({3840, 0})
    ->Args({3840, 1})
    ->Args({7680, 0})
    ->Args({7680, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
