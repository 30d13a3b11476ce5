// encode throughput for 3840 x 1920 H.264 frames (framebuffer read-back, RGB32 to 4:2:0
// conversion, libx264 with the engine's settings, MP4 muxing), beside the ffmpeg program encoding
// the same raw frames with the same encoder and settings: the reference encode is measured against.

#include "OrvalisEngine.h"
#include "bench_gl.h"
#include "render/gl_objects.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 3840, kHeight = 1920;
constexpr int kDistinctFrames = 10;
constexpr int kLoops = 12;  // 120 frames a run
// The engine's bit rate for this size at 30 fps, a quarter bit per pixel.
constexpr int kBitRate = 55'296'000;

const std::filesystem::path &workDir()
{
    static const std::filesystem::path dir = [] {
        auto made = std::filesystem::temp_directory_path() / "orvalis-bench-encode";
        std::filesystem::create_directories(made);
        std::atexit([] { std::filesystem::remove_all(std::filesystem::temp_directory_path() / "orvalis-bench-encode"); });
        return made;
    }();
    return dir;
}

bool run(const std::string &command) { return std::system((command + " </dev/null").c_str()) == 0; }

// Camera-like frames (ffmpeg's testsrc2: gradients, text, motion) as raw top-down BGRA, and a
// small 30 fps video for decoder slot 0, whose rate the encoder takes.
struct Inputs {
    std::string rawFrames;
    std::string camera;
    bool ok = false;
};

const Inputs &inputs()
{
    static const Inputs made = [] {
        Inputs in;
        in.rawFrames = (workDir() / "frames.bgra").string();
        in.camera = (workDir() / "camera.mp4").string();
        in.ok = run("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=s=3840x1920:r=30 -frames:v " +
                    std::to_string(kDistinctFrames) + " -f rawvideo -pix_fmt bgra '" + in.rawFrames + "'") &&
                run("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=s=320x240:r=30:d=1 -c:v libx264 "
                    "-preset ultrafast -pix_fmt yuv420p '" + in.camera + "'");
        return in;
    }();
    return made;
}

// The raw frames with their rows reversed: uploaded to a texture, row 0 is the picture's bottom
// row, as encode reads the framebuffer.
std::vector<std::vector<uint8_t>> framesBottomUp()
{
    std::vector<std::vector<uint8_t>> frames;
    std::ifstream in(inputs().rawFrames, std::ios::binary);
    const size_t row = size_t(kWidth) * 4, size = row * kHeight;
    std::vector<uint8_t> topDown(size);
    while (in.read(reinterpret_cast<char *>(topDown.data()), std::streamsize(size))) {
        std::vector<uint8_t> flipped(size);
        for (int y = 0; y < kHeight; ++y)
            std::copy_n(&topDown[y * row], row, &flipped[(kHeight - 1 - y) * row]);
        frames.push_back(std::move(flipped));
    }
    return frames;
}

std::u16string wide(const std::string &path) { return std::u16string(path.begin(), path.end()); }

void BM_EncodeH264_3840x1920(benchmark::State &state)
{
    if (!orvalis::bench::ensureGlContext() || !inputs().ok) {
        state.SkipWithError("no GL context or no ffmpeg-made input");
        return;
    }
    const auto frames = framesBottomUp();
    startDecoder();
    initDecoders(1);
    initDecoder(wide(inputs().camera).c_str(), 0);

    orvalis::GlTexture colour = orvalis::GlTexture::create();
    orvalis::GlFramebuffer framebuffer = orvalis::GlFramebuffer::create();
    glBindTexture(GL_TEXTURE_2D, colour.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour.get(), 0);

    const std::string output = (workDir() / "engine.mp4").string();
    if (frames.size() != size_t(kDistinctFrames) ||
        initEncoder(wide(output).c_str(), kWidth, kHeight, 1, ENCODER_H264, nullptr, 0.0f, false) != 0) {
        state.SkipWithError("the encoder did not open");
    } else {
        size_t frame = 0;
        int64_t accepted = 0;
        // Timed whole, finalisation included: the writer encodes on a worker thread, so pausing the
        // clock for the upload would hide encoding work. The upload of the next picture stands for
        // the host's render and is counted against the engine.
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE,
                            frames[frame++ % frames.size()].data());
            accepted += encode();
        }
        if (finalizeEncode() != 0 || accepted != int64_t(state.iterations()))
            state.SkipWithError("a frame or the file failed");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["fps_with_finalize"] = double(state.iterations()) / seconds;
        state.SetItemsProcessed(state.iterations());
        state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    deleteEncoder();
    deleteDecoders();
    closeDecoder();
}
BENCHMARK(BM_EncodeH264_3840x1920)->Iterations(kDistinctFrames * kLoops)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames through the ffmpeg program: libx264 at the engine's preset, tuning, profile,
// bit rate and VBV, bicubic conversion to 4:2:0, into MP4.
void BM_FfmpegProgramH264_3840x1920(benchmark::State &state)
{
    if (!inputs().ok) {
        state.SkipWithError("no ffmpeg-made input");
        return;
    }
    const std::string rate = std::to_string(kBitRate);
    const std::string command =
        "ffmpeg -nostdin -y -loglevel error -stream_loop " + std::to_string(kLoops - 1) +
        " -f rawvideo -pix_fmt bgra -s " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
        " -framerate 30 -i '" + inputs().rawFrames + "' -sws_flags bicubic -pix_fmt yuv420p -c:v libx264 -preset superfast"
        " -tune zerolatency -profile:v main -b:v " + rate + " -maxrate " + rate + " -bufsize " + rate +
        " -colorspace smpte170m -color_range tv '" + (workDir() / "ffmpeg.mp4").string() + "'";
    run("cat '" + inputs().rawFrames + "' > /dev/null");  // the input in the page cache, as for the engine
    int64_t frames = 0;
    for (auto _ : state) {
        if (!run(command)) {
            state.SkipWithError("the ffmpeg program failed");
            break;
        }
        frames += kDistinctFrames * kLoops;
    }
    state.SetItemsProcessed(frames);
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegProgramH264_3840x1920)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
