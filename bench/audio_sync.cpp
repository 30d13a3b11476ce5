// Offset estimation on four 30-second tracks at 8000 Hz, and a whole processAudios(30) run on four
// one-minute camera files. Each reports the process's peak resident memory during its own runs
// (the kernel's high-water mark, reset before them) and how far that rose above the resident memory
// at the start: the work memory of the measured call.

#include "OrvalisEngine.h"
#include "audio/offset_estimator.h"
#include "video/media/startup.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 8000;
constexpr uint32_t kSeconds = 30;

// A field of /proc/self/status in megabytes (the file gives kilobytes).
double statusMegabytes(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return 0.0;
}

// Resets the peak resident size (VmHWM) to the current one.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

class PeakMemory {
public:
    PeakMemory() : start_(statusMegabytes("VmRSS")) { resetPeak(); }
    void report(benchmark::State &state) const
    {
        const double peak = statusMegabytes("VmHWM");
        state.counters["peak_rss_MB"] = peak;
        state.counters["work_MB"] = peak - start_;
    }

private:
    double start_;
};

void BM_EstimateShifts(benchmark::State &state)
{
    const uint32_t n = kRate * kSeconds;
    const int offsets[] = {0, 2400, 8000, 13000};
    std::mt19937 generator(1);
    std::uniform_int_distribution<int> value(-8000, 8000);
    std::vector<int16_t> sound(n + 20000);
    for (int16_t &sample : sound)
        sample = static_cast<int16_t>(value(generator));
    std::vector<std::vector<int16_t>> tracks;
    for (int offset : offsets)
        tracks.emplace_back(sound.begin() + offset, sound.begin() + offset + n);

    std::vector<int32_t> shifts(4), statuses(4);
    PeakMemory memory;
    for (auto _ : state) {
        std::vector<const int16_t *> pointers;
        for (const auto &track : tracks)
            pointers.push_back(track.data());
        orvalis::estimateShifts(pointers.data(), 4, n, n / 2, shifts.data(), statuses.data());
        benchmark::DoNotOptimize(shifts.data());
    }
    memory.report(state);
    if (shifts[0] != 13000 || shifts[3] != 0)
        state.SkipWithError("wrong shifts");
}
BENCHMARK(BM_EstimateShifts)->Unit(benchmark::kMillisecond);

bool ffmpeg(const std::string &args)
{
    std::string command = "ffmpeg -nostdin -y -loglevel error " + args + " </dev/null";
    int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Four one-minute camera files sharing one sound (noise with clicks), starting at different moments.
class CameraFiles {
public:
    CameraFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        dir_ = pattern;
        const std::string sound = dir_ + "/sound.wav";
        if (!ffmpeg("-f lavfi -i \"aevalsrc=exprs='0.1*(2*random(0)-1)+0.8*(2*random(1)-1)*"
                    "lt(mod(t*t*0.01+t\\,0.23)\\,0.006)':s=48000:d=62\" -c:a pcm_s16le '" + sound + "'"))
            return;
        const char *formats[] = {"-c:a aac -ar 48000 -ac 2", "-c:a aac -ar 44100", "-c:a flac -ar 44100",
                                 "-c:a aac -ar 48000"};
        const char *names[] = {"a.mp4", "b.mp4", "c.mkv", "d.mp4"};
        const double starts[] = {0.0, 0.3, 1.0, 1.6};
        for (int i = 0; i < 4; ++i) {
            std::ostringstream args;
            args << "-f lavfi -i \"testsrc=s=64x48:r=10:d=60\" -i '" << sound << "' -filter:a \"atrim=start="
                 << starts[i] << ",asetpts=PTS-STARTPTS\" -map 0:v -map 1:a -t 60 -c:v mpeg4 -q:v 10 " << formats[i]
                 << " '" << dir_ << "/" << names[i] << "'";
            if (!ffmpeg(args.str()))
                return;
            paths_.push_back(std::u16string(dir_.begin(), dir_.end()) + u"/" +
                             std::u16string(names[i], names[i] + std::char_traits<char>::length(names[i])));
        }
    }
    ~CameraFiles()
    {
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }
    bool ready() const { return paths_.size() == 4; }
    std::vector<const char16_t *> paths() const
    {
        std::vector<const char16_t *> pointers;
        for (const auto &path : paths_)
            pointers.push_back(path.c_str());
        return pointers;
    }

private:
    std::string dir_;
    std::vector<std::u16string> paths_;
};

void BM_ProcessAudios30(benchmark::State &state)
{
    static CameraFiles files;
    if (!files.ready()) {
        state.SkipWithError("ffmpeg could not make the camera files");
        return;
    }
    orvalis::media::startMediaPlatform();
    const std::vector<const char16_t *> paths = files.paths();
    zrvAudioSync(paths.data(), 4);
    int32_t code = 0;
    PeakMemory memory;
    for (auto _ : state)
        code = processAudios(30.0f);
    memory.report(state);
    const float shift = getAudioShiftAt(0);
    deleteSyncer();
    if (code != 0 || shift < 1.599f || shift > 1.601f)
        state.SkipWithError("wrong result");
}
BENCHMARK(BM_ProcessAudios30)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// Fixing the threshold stops glibc from raising it after a large free, so every large block is
// mapped and returned at its release, and each run's peak shows its own work memory.
const int kFixedMmapThreshold = mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}  // namespace
