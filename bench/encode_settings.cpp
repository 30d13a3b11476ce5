// What the stitch's default encoder settings cost against the engine's fixed ones, for the same
// 3840 x 1920 frames given as NV12 (as the CPU stitch gives them): time per frame and bytes per
// frame, with the quality of what was written (PSNR of its luma against the frames, by ffmpeg).
// Old: a quarter bit per pixel, x264 superfast and zerolatency (initEncoder alone, no options set).
// Then constant quality at several presets and CRFs, B-frames allowed; orvalis stitch's default
// (veryfast, CRF 23) first.

#include "OrvalisEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 3840, kHeight = 1920;
constexpr int kFrames = 60;

const std::filesystem::path &workDir()
{
    static const std::filesystem::path dir = [] {
        auto made = std::filesystem::temp_directory_path() / "orvalis-bench-settings";
        std::filesystem::create_directories(made);
        std::atexit([] { std::filesystem::remove_all(std::filesystem::temp_directory_path() / "orvalis-bench-settings"); });
        return made;
    }();
    return dir;
}

bool run(const std::string &command) { return std::system((command + " </dev/null").c_str()) == 0; }

// Moving camera-like pictures (testsrc2 with a sensor-like grain, which is what costs bits) as NV12 in memory, and the same as a raw file for ffmpeg.
const std::vector<std::vector<uint8_t>> &frames()
{
    static const std::vector<std::vector<uint8_t>> made = [] {
        std::vector<std::vector<uint8_t>> out;
        const std::string raw = (workDir() / "frames.nv12").string();
        if (!run("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=s=3840x1920:r=30,noise=alls=8:allf=t+u -frames:v " +
                 std::to_string(kFrames) + " -f rawvideo -pix_fmt nv12 '" + raw + "'"))
            return out;
        std::ifstream in(raw, std::ios::binary);
        std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3 / 2);
        while (in.read(reinterpret_cast<char *>(frame.data()), std::streamsize(frame.size())))
            out.push_back(frame);
        return out;
    }();
    return made;
}

// Mean luma PSNR of the file against the raw frames, as ffmpeg's psnr filter gives it.
double lumaPsnr(const std::string &file)
{
    const std::string log = (workDir() / "psnr.txt").string();
    const std::string raw = (workDir() / "frames.nv12").string();
    if (!run("ffmpeg -nostdin -loglevel error -i '" + file + "' -f rawvideo -pix_fmt nv12 -s 3840x1920 -r 30 -i '" +
             raw + "' -lavfi '[0:v][1:v]psnr=stats_file=" + log + "' -f null -"))
        return 0;
    std::ifstream in(log);
    std::string word;
    double sum = 0;
    int count = 0;
    while (in >> word)
        if (word.rfind("psnr_y:", 0) == 0) {
            sum += std::atof(word.c_str() + 7);
            ++count;
        }
    return count ? sum / count : 0;
}

std::u16string wide(const std::string &path) { return std::u16string(path.begin(), path.end()); }

void encodeWith(benchmark::State &state, const OrvalisEncoderOptions *options, const char *name,
                int32_t type = ENCODER_H264)
{
    if (frames().size() != size_t(kFrames)) {
        state.SkipWithError("no ffmpeg-made input");
        return;
    }
    startDecoder();
    const std::string output = (workDir() / (std::string(name) + ".mp4")).string();
    double bytes = 0, seconds = 0, cpuSeconds = 0;
    // Every thread's time, the encoder's own included.
    auto cpuNow = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        auto s = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return s(usage.ru_utime) + s(usage.ru_stime);
    };
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuNow();
        setEncoderOptions(options);
        setEncoderInput(ENCODER_INPUT_NV12);
        setEncoderFrameRate(30, 1);
        if (initEncoder(wide(output).c_str(), kWidth, kHeight, 1, type, nullptr, 0.0f, false) != 0) {
            state.SkipWithError("the encoder did not open");
            break;
        }
        for (const auto &frame : frames())
            encodeFrame(frame.data());
        if (finalizeEncode() != 0)
            state.SkipWithError("the file failed");
        deleteEncoder();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuSeconds += cpuNow() - cpuStart;
        bytes = double(std::filesystem::file_size(output));
    }
    setEncoderOptions(nullptr);
    setEncoderInput(ENCODER_INPUT_RGB32);
    setEncoderFrameRate(0, 0);
    state.counters["ms_per_frame"] = seconds * 1000 / (double(kFrames) * double(state.iterations()));
    state.counters["cpu_ms_per_frame"] = cpuSeconds * 1000 / (double(kFrames) * double(state.iterations()));
    state.counters["kB_per_frame"] = bytes / kFrames / 1000;
    state.counters["Mbit_s"] = bytes * 8 / (kFrames / 30.0) / 1e6;
    state.counters["psnr_y"] = lumaPsnr(output);
    closeDecoder();
}

void BM_EncodeOldFixedRate(benchmark::State &state) { encodeWith(state, nullptr, "old"); }

const char *const kPresets[] = {"", "superfast", "veryfast", "faster", "medium"};

// Constant quality state.range(1) with preset kPresets[state.range(0)] ("" is the real-time
// one, superfast), B-frames allowed.
void BM_EncodeCrf(benchmark::State &state)
{
    OrvalisEncoderOptions o{};
    o.crf = static_cast<int32_t>(state.range(1));
    o.preset = kPresets[state.range(0)];
    o.bFrames = 1;
    state.SetLabel(std::string(o.preset[0] ? o.preset : "superfast") + " crf " + std::to_string(o.crf));
    encodeWith(state, &o, "crf");
}

// HEVC (x265): the fixed eighth of a bit per pixel at ultrafast and zerolatency, against constant
// quality state.range(1) at kPresets[state.range(0)] ("" is ultrafast).
void BM_EncodeHevc(benchmark::State &state)
{
    OrvalisEncoderOptions o{};
    o.crf = static_cast<int32_t>(state.range(1));
    o.preset = kPresets[state.range(0)];
    o.bFrames = 1;
    state.SetLabel(o.crf < 0 ? std::string("old fixed rate") : std::string(o.preset[0] ? o.preset : "ultrafast") +
                                                                   " crf " + std::to_string(o.crf));
    encodeWith(state, o.crf < 0 ? nullptr : &o, "hevc", ENCODER_HEVC);
}

// How x264 spreads over the cores: the old real-time settings (superfast and zerolatency, which
// is sliced threads, at the fixed rate) against frame threads at the same preset and rate without
// B-frames (superfast has no look-ahead either), and the stitch's default (veryfast, CRF 20) with
// and without B-frames. Run under taskset to compare on 2 cores and on all.
void BM_EncodeThreads(benchmark::State &state)
{
    OrvalisEncoderOptions o{};
    switch (state.range(0)) {
    case 0:
        state.SetLabel("superfast zerolatency (sliced), fixed rate");
        encodeWith(state, nullptr, "threads");
        return;
    case 1:
        o.bitRate = int64_t(30) * kWidth * kHeight / 4;
        o.crf = -1;
        o.preset = "superfast";
        o.bFrames = 0;
        state.SetLabel("superfast frame threads, no B-frames, fixed rate");
        break;
    case 2:
        o.crf = 20;
        o.preset = "veryfast";
        o.bFrames = 0;
        state.SetLabel("veryfast crf 20 frame threads, no B-frames");
        break;
    default:
        o.crf = 20;
        o.preset = "veryfast";
        o.bFrames = 1;
        state.SetLabel("veryfast crf 20 frame threads, B-frames (the stitch's default)");
        break;
    }
    encodeWith(state, &o, "threads");
}

BENCHMARK(BM_EncodeOldFixedRate)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// The stitch's default first; then the neighbours it was chosen from.
BENCHMARK(BM_EncodeCrf)
    ->Args({2, 23})
    ->Args({1, 20})
    ->Args({1, 23})
    ->Args({1, 26})
    ->Args({2, 20})
    ->Args({3, 23})
    ->Args({4, 23})
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EncodeThreads)->DenseRange(0, 3)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeHevc)
    ->Args({0, -1})
    ->Args({0, 22})
    ->Args({1, 24})
    ->Args({2, 24})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
