// `orvalis farm` on one machine: a stitch planned as segments, each stitched on its own and
// joined, against the same stitch run in one go.

#include "app_runner.h"
#include "farm_helpers.h"
#include "output/segment_stamp.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>
#include <functional>
#include <iterator>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace orvalis::test {
namespace {

class FarmTest : public RigFolderTest {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        ASSERT_EQ(makeShiftedCameras(dir_->file("cam0.mp4"), dir_->file("cam1.mp4"), 160, 1.2, 0.3), "");
        writeFile(dir_->file("rig.pto"), twoCameraProject(160));
    }
};

// The single run's command line and the plan's, sharing the stitch options.
std::vector<std::string> withOptions(std::vector<std::string> words, const std::vector<std::string> &options)
{
    words.insert(words.end(), options.begin(), options.end());
    return words;
}

struct LosslessCase {
    const char *name;
    std::vector<std::string> options;
    int segments;
};

class LosslessJoin : public FarmTest, public ::testing::WithParamInterface<LosslessCase> {};

// Uncompressed NV12 shows any wrong frame as it is: the joined file must be the single run's,
// every picture and every sample of the sound.
TEST_P(LosslessJoin, EqualsTheSingleRunExactly)
{
    const LosslessCase &param = GetParam();
    std::string single = file(std::string("single-") + param.name + ".avi");
    std::string joined = file(std::string("joined-") + param.name + ".avi");
    std::vector<std::string> stitch{"stitch"};
    for (const auto &word : cameras())
        stitch.push_back(word);
    RunResult one = runOrvalis(withOptions(withOptions(stitch, {"-o", single, "-s", "128x64", "-q"}), param.options));
    ASSERT_EQ(one.status, 0) << one.err;

    std::string plan = file(std::string("plan-") + param.name + ".json");
    FarmRun farm = runFarmLocally(cameras(), joined, plan, param.segments, withOptions({"-s", "128x64"}, param.options));
    ASSERT_EQ(farm.error, "");

    std::vector<std::string> singleFrames = frameDigests(single), joinedFrames = frameDigests(joined);
    ASSERT_GT(singleFrames.size(), 10u);
    ASSERT_EQ(joinedFrames.size(), singleFrames.size());
    EXPECT_EQ(probeVideo(joined, "r_frame_rate"), probeVideo(single, "r_frame_rate"));
    for (size_t k = 0; k < singleFrames.size(); ++k)
        EXPECT_EQ(joinedFrames[k], singleFrames[k]) << "frame " << k;
    std::vector<int16_t> singleSound = decodeSound(single), joinedSound = decodeSound(joined);
    ASSERT_GT(singleSound.size(), 1000u);
    EXPECT_TRUE(singleSound == joinedSound) << singleSound.size() << " samples against " << joinedSound.size();
}

INSTANTIATE_TEST_SUITE_P(
    App, LosslessJoin,
    ::testing::Values(LosslessCase{"synced", {"--sync"}, 3},
                      // The OpenGL render with its textures, where the CPU one takes frames in memory.
                      LosslessCase{"gpu", {"--render", "gpu", "--exposure", "none", "--offsets", "0.02,0"}, 3},
                      // A camera off the output's frame grid, half the rate, a start time, segments of 3 frames.
                      LosslessCase{"halfrate", {"--offsets", "0,0.0137", "--half-rate", "--start", "0.2"}, 5},
                      // A chosen rate off the cameras' 30 fps: segments step by it and skip as the single run does.
                      LosslessCase{"chosenrate", {"--offsets", "0,0.0137", "--rate", "24000/1001", "--start", "0.1"}, 4}),
    [](const ::testing::TestParamInfo<LosslessCase> &info) { return std::string(info.param.name); });

// Every default on (auto exposure among them) on a rig whose exposure changes through the shoot:
// each segment starts from the gains the single run has reached there, so the uncompressed join
// is the single run's, frame for frame, in either render. The segments start off the estimates'
// once-a-second cadence.
class ChangingExposureJoin : public ::testing::TestWithParam<const char *> {};

TEST_P(ChangingExposureJoin, EqualsTheSingleRunFrameForFrame)
{
    TempDir dir;
    ASSERT_EQ(makeChangingExposureRig(dir.path(), 3.0), "");
    const std::vector<std::string> inputs{dir.file("rig.pto"), dir.file("cam0.mp4"), dir.file("cam1.mp4"),
                                          dir.file("cam2.mp4"), dir.file("cam3.mp4")};
    std::vector<std::string> stitch{"stitch"};
    stitch.insert(stitch.end(), inputs.begin(), inputs.end());
    RunResult one = runOrvalis(withOptions(stitch, {"-o", dir.file("single.avi"), "-s", "256x128", "--render", GetParam()}));
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_NE(one.err.find("exposure gains from the first frame"), std::string::npos) << one.err;
    FarmRun farm = runFarmLocally(inputs, dir.file("joined.avi"), dir.file("joined.plan.json"), 4,
                                  {"-s", "256x128", "--render", GetParam()});
    ASSERT_EQ(farm.error, "");
    ASSERT_EQ(farm.firstFrames, (std::vector<long>{0, 23, 46, 68}));
    std::vector<std::string> singleFrames = frameDigests(dir.file("single.avi")),
                             joinedFrames = frameDigests(dir.file("joined.avi"));
    ASSERT_EQ(singleFrames.size(), 90u);
    ASSERT_EQ(joinedFrames.size(), singleFrames.size());
    for (size_t k = 0; k < singleFrames.size(); ++k)
        EXPECT_EQ(joinedFrames[k], singleFrames[k]) << "frame " << k;
}

INSTANTIATE_TEST_SUITE_P(App, ChangingExposureJoin, ::testing::Values("cpu", "gpu"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// H.264 segments are encodings of their own, so their pictures are the single run's within the
// encoder's loss (the lossless join above shows they are the same pictures); every segment must
// start with a key frame, every frame stand at exactly its time, and the sound be the single run's.
TEST_F(FarmTest, H264JoinHasTheSingleRunsFramesSoundAndMetadata)
{
    std::string single = file("single.mp4"), joined = file("joined.mp4"), plan = file("h264.plan.json");
    std::vector<std::string> stitch{"stitch"};
    for (const auto &word : cameras())
        stitch.push_back(word);
    RunResult one = runOrvalis(withOptions(stitch, {"-o", single, "-s", "128x64", "--sync", "-q"}));
    ASSERT_EQ(one.status, 0) << one.err;
    std::string reference = file("reference.avi");
    one = runOrvalis(withOptions(stitch, {"-o", reference, "-s", "128x64", "--sync", "-q", "-a", "none"}));
    ASSERT_EQ(one.status, 0) << one.err;
    const int segments = 4;
    FarmRun farm = runFarmLocally(cameras(), joined, plan, segments, {"-s", "128x64", "--sync"});
    ASSERT_EQ(farm.error, "");

    std::vector<VideoPacket> packets = videoPackets(joined);
    ASSERT_EQ(packets.size(), std::stoul(probeVideo(single, "nb_read_frames")));
    for (size_t k = 0; k < packets.size(); ++k)
        ASSERT_NEAR(packets[k].seconds, k / 30.0, 1e-6) << "frame " << k;
    for (long first : farm.firstFrames)
        EXPECT_TRUE(packets[first].key) << "segment starting at frame " << first;

    // Against the stitched pictures themselves (uncompressed), every joined frame is as good as
    // the single run's frame: a frame from elsewhere, or a broken reference, would be far worse.
    // Constant quality spends less on a segment's first key frame than the single run spends on
    // the frame it replaces (up to 3.1 dB here).
    std::vector<std::vector<uint8_t>> exact = decodeLuma(reference, 128, 64), a = decodeLuma(single, 128, 64),
                                      b = decodeLuma(joined, 128, 64);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(exact.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        double joinedQuality = psnr(exact[k], b[k]);
        EXPECT_GT(joinedQuality, 24.0) << "frame " << k;
        EXPECT_GT(joinedQuality, psnr(exact[k], a[k]) - 3.5) << "frame " << k;
    }

    std::vector<int16_t> singleSound = decodeSound(single), joinedSound = decodeSound(joined);
    ASSERT_EQ(joinedSound.size(), singleSound.size());
    // At every join, the sound lines up with the single run at no shift and at no other.
    for (long first : farm.firstFrames) {
        if (first == 0)
            continue;
        // The sound runs as long as the pictures: the join's place in it, whatever its channels.
        long sample = static_cast<long>(singleSound.size() * first / packets.size());
        EXPECT_EQ(bestLag(singleSound, joinedSound, sample, 2048, 64), 0) << "join at frame " << first;
    }
    EXPECT_TRUE(singleSound == joinedSound);
    EXPECT_NE(probeStreams(joined).find("projection=\"equirectangular\""), std::string::npos);
}

// Segments whose frames are coded out of their display order (x264 B-frames, made by ffmpeg from
// the single run's pictures) join into a file of the single run's frame count and times, every
// frame the segment's own, in its place.
TEST_F(FarmTest, JoinKeepsTheDecodingOrderOfBFrames)
{
    const std::string plan = file("bframes.plan.json"), pictures = file("bframes-single.avi");
    std::vector<std::string> stitch{"stitch"};
    for (const auto &word : cameras())
        stitch.push_back(word);
    RunResult one = runOrvalis(withOptions(stitch, {"-o", pictures, "-s", "128x64", "--offsets", "0,0", "-a", "none", "-q", "-y"}));
    ASSERT_EQ(one.status, 0) << one.err;
    std::vector<std::string> words{"farm", "plan"};
    for (const auto &word : cameras())
        words.push_back(word);
    words.insert(words.end(), {"-o", file("bframes.mp4"), "--plan", plan, "-s", "128x64", "--offsets", "0,0",
                               "--segments", "3", "-q", "-y"});
    RunResult planned = runOrvalis(words);
    ASSERT_EQ(planned.status, 0) << planned.err;
    const std::vector<long> firsts = planFirstFrames(plan);
    ASSERT_EQ(firsts.size(), 3u);
    const std::vector<std::string> x264{"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "250",
                                        "-pix_fmt", "yuv420p", "-an"};
    auto encode = [&](const std::string &out, const std::string &filter) {
        std::vector<std::string> arguments{"-v", "error", "-y", "-i", pictures};
        if (!filter.empty())
            arguments.insert(arguments.end(), {"-vf", filter});
        arguments.insert(arguments.end(), x264.begin(), x264.end());
        arguments.push_back(out);
        return runProgram("ffmpeg", arguments);
    };
    // The single run as an encoder with B-frames would write it.
    ASSERT_EQ(encode(file("bframes-whole.mp4"), "").status, 0);
    std::vector<std::string> segmentFrames;
    const long total = static_cast<long>(frameDigests(pictures).size());
    for (size_t k = 0; k < firsts.size(); ++k) {
        const long end = k + 1 < firsts.size() ? firsts[k + 1] : total;
        const std::string path = planSegmentPath(plan, static_cast<int>(k)), unstamped = file("bframes-unstamped.mp4");
        RunResult made = encode(unstamped, "trim=start_frame=" + std::to_string(firsts[k]) + ":end_frame=" +
                                               std::to_string(end) + ",setpts=PTS-STARTPTS");
        ASSERT_EQ(made.status, 0) << made.err;
        app::SegmentStamp stamp;
        stamp.plan = planFingerprint(plan);
        stamp.index = static_cast<int>(k);
        stamp.count = static_cast<int>(firsts.size());
        ASSERT_EQ(app::writeStampedSegment(unstamped, path, stamp), "");
        ASSERT_NE(probeVideo(path, "has_b_frames"), "0") << "segment " << k << " has no B-frames";
        for (const std::string &line : frameDigests(path))
            segmentFrames.push_back(line.substr(line.rfind(',') + 1));
    }
    RunResult join = runOrvalis({"farm", "join", plan, "-y"});
    ASSERT_EQ(join.status, 0) << join.err;
    const std::vector<VideoPacket> joined = videoPackets(file("bframes.mp4")),
                                   whole = videoPackets(file("bframes-whole.mp4"));
    ASSERT_EQ(joined.size(), whole.size());
    ASSERT_EQ(joined.size(), static_cast<size_t>(total));
    for (size_t k = 0; k < joined.size(); ++k)
        EXPECT_NEAR(joined[k].seconds, whole[k].seconds, 1e-6) << "frame " << k;
    std::vector<std::string> joinedFrames;
    for (const std::string &line : frameDigests(file("bframes.mp4")))
        joinedFrames.push_back(line.substr(line.rfind(',') + 1));
    EXPECT_EQ(joinedFrames, segmentFrames);
}

TEST_F(FarmTest, JoinNamesMissingSegmentsAndRefusesChangedInputs)
{
    std::string joined = file("refused.mp4"), plan = file("refused.plan.json");
    FarmRun farm = runFarmLocally(cameras(), joined, plan, 3, {"-s", "128x64", "--offsets", "0,0"}, {1});
    ASSERT_EQ(farm.error, "");
    RunResult join = runOrvalis({"farm", "join", plan});
    EXPECT_EQ(join.status, 1);
    EXPECT_NE(join.err.find("1 of 3 segments cannot be joined"), std::string::npos) << join.err;
    EXPECT_NE(join.err.find("segment 1 (frames 12-23): missing"), std::string::npos) << join.err;
    EXPECT_FALSE(fileExists(joined));

    RunResult segment = runOrvalis({"stitch", "--plan", plan, "-q"}, {"SLURM_ARRAY_TASK_ID=1"});
    ASSERT_EQ(segment.status, 0) << segment.err;
    // Touched after planning: same size, another time.
    struct utimbuf times {1000000, 1000000};
    ASSERT_EQ(utime(file("cam1.mp4").c_str(), &times), 0);
    join = runOrvalis({"farm", "join", plan});
    RunResult again = runOrvalis({"stitch", "--plan", plan, "--segment", "0/3", "-q"});
    // Put the camera's time back for the other tests before checking.
    ASSERT_EQ(utime(file("cam1.mp4").c_str(), nullptr), 0);
    EXPECT_EQ(join.status, 1);
    EXPECT_NE(join.err.find("cam1.mp4: it was modified after the plan was made"), std::string::npos) << join.err;
    EXPECT_FALSE(fileExists(joined));
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("the inputs changed"), std::string::npos) << again.err;
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The join takes only this plan's segments, each in its place and as its task wrote it; a plan
// edited by hand, or a project edited after planning (even to the same size and time), is refused
// by the segments, the join and submit.
TEST_F(FarmTest, JoinRefusesSegmentsNotOfThisPlanOrNotWhole)
{
    const std::string joined = file("trust.mp4"), plan = file("trust.plan.json");
    const std::vector<std::string> options{"-s", "128x64", "--offsets", "0,0"};
    FarmRun farm = runFarmLocally(cameras(), joined, plan, 3, options, {0, 1, 2});
    ASSERT_EQ(farm.error, "");
    for (const char *k : {"0/3", "1/3", "2/3"})
        ASSERT_EQ(runOrvalis({"stitch", "--plan", plan, "--segment", k, "-q"}).status, 0);
    // Another stitch of the same size and length.
    const std::string other = file("other.plan.json");
    FarmRun second = runFarmLocally(cameras(), file("other.mp4"), other, 3, {"-s", "128x64", "--offsets", "0,0.1"}, {0, 2});
    ASSERT_EQ(second.error, "");
    const std::string segment1 = planSegmentPath(plan, 1), kept = file("segment1.kept");
    ASSERT_EQ(runProgram("cp", {segment1, kept}).status, 0);

    struct Case {
        const char *name;
        std::function<void()> spoil;
        const char *said;
    };
    const std::vector<Case> cases{
        {"copied over another", [&] { runProgram("cp", {planSegmentPath(plan, 0), segment1}); },
         "is segment 0 of 3, not 1 of 3"},
        {"of another plan", [&] { runProgram("cp", {planSegmentPath(other, 1), segment1}); }, "was made for another plan"},
        {"bytes changed",
         [&] {
             std::string bytes = readAll(kept);
             for (size_t at = bytes.size() / 2; at < bytes.size() / 2 + 64; ++at)
                 bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
             std::ofstream(segment1, std::ios::binary | std::ios::trunc) << bytes;
         },
         "damaged"},
        {"cut short",
         [&] {
             const std::string bytes = readAll(kept);
             std::ofstream(segment1, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() * 2 / 3);
         },
         "segment 1"},
    };
    for (const Case &c : cases) {
        c.spoil();
        RunResult join = runOrvalis({"farm", "join", plan, "-y"});
        EXPECT_EQ(join.status, 1) << c.name;
        EXPECT_NE(join.err.find("1 of 3 segments cannot be joined"), std::string::npos) << c.name << ": " << join.err;
        EXPECT_NE(join.err.find(c.said), std::string::npos) << c.name << ": " << join.err;
        EXPECT_FALSE(fileExists(joined)) << c.name;
        ASSERT_EQ(runProgram("cp", {kept, segment1}).status, 0);
    }
    RunResult join = runOrvalis({"farm", "join", plan, "-q"});
    ASSERT_EQ(join.status, 0) << join.err;
    ASSERT_EQ(runProgram("rm", {joined}).status, 0);

    // A plan edited by hand.
    const std::string edited = file("edited.plan.json");
    std::string text = readAll(plan);
    const size_t at = text.find("\"layout\": 0");
    ASSERT_NE(at, std::string::npos);
    writeFile(edited, text.replace(at, std::string("\"layout\": 0").size(), "\"layout\": 99"));
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"farm", "join", edited}, {"stitch", "--plan", edited, "--segment", "0/3"},
          {"farm", "submit", edited, "--dry-run"}}) {
        RunResult run = runOrvalis(words);
        EXPECT_EQ(run.status, 1) << words[1];
        EXPECT_NE(run.err.find("malformed farm plan: layout 99"), std::string::npos) << run.err;
    }

    // The project edited to the same size, its time put back.
    struct stat before {};
    ASSERT_EQ(stat(file("rig.pto").c_str(), &before), 0);
    const std::string project = readAll(file("rig.pto"));
    std::string changed = project;
    changed[changed.find("y180")] = 'p';
    writeFile(file("rig.pto"), changed);
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file("rig.pto").c_str(), times, 0), 0);
    RunResult refusedJoin = runOrvalis({"farm", "join", plan});
    RunResult refusedSegment = runOrvalis({"stitch", "--plan", plan, "--segment", "0/3"});
    RunResult refusedSubmit = runOrvalis({"farm", "submit", plan, "--dry-run"});
    writeFile(file("rig.pto"), project);
    ASSERT_EQ(utimensat(AT_FDCWD, file("rig.pto").c_str(), times, 0), 0);
    for (const RunResult *run : {&refusedJoin, &refusedSegment, &refusedSubmit}) {
        EXPECT_EQ(run->status, 1);
        EXPECT_NE(run->err.find("rig.pto: its content changed after the plan was made"), std::string::npos) << run->err;
    }
    EXPECT_FALSE(fileExists(joined));
}

// A plan made in a folder with a space in its name from relative paths holds them absolute: its
// segments and join run from anywhere.
TEST_F(FarmTest, RelativePathsOfAPlanWorkFromAnotherFolder)
{
    const std::string folder = file("a shoot");
    ASSERT_EQ(runProgram("mkdir", {"-p", folder}).status, 0);
    RunResult planned = runProgram("env", {"-C", folder, ORVALIS_APP, "farm", "plan", "../rig.pto", "../cam0.mp4",
                                           "../cam1.mp4", "-o", "out put.mp4", "--plan", "p.json", "--segment-dir",
                                           "my segs/", "-s", "128x64", "--offsets", "0,0", "--segments", "2", "-q"});
    ASSERT_EQ(planned.status, 0) << planned.err;
    const std::string plan = folder + "/p.json";
    EXPECT_EQ(planSegmentPath(plan, 0), folder + "/my segs/segment-0000-of-0002.mp4");
    // What a try killed outright left: the next try removes it.
    const std::string stale = folder + "/my segs/.segment-0000-of-0002.partial-4242-out.mp4";
    writeFile(stale, "half a segment");
    for (const char *k : {"0/2", "1/2"}) {
        RunResult segment = runProgram("env", {"-C", "/", ORVALIS_APP, "stitch", "--plan", plan, "--segment", k});
        ASSERT_EQ(segment.status, 0) << segment.err;
        if (k[0] == '0') {
            EXPECT_NE(segment.err.find("removed 1 partial file of an earlier try"), std::string::npos) << segment.err;
        }
    }
    EXPECT_FALSE(fileExists(stale));
    RunResult join = runProgram("env", {"-C", "/", ORVALIS_APP, "farm", "join", plan, "-q"});
    ASSERT_EQ(join.status, 0) << join.err;
    EXPECT_TRUE(fileExists(folder + "/out put.mp4"));
}

// What a time limit does to a task (SIGTERM, as Slurm sends it): the segment in hand is dropped
// and nothing is left under its name, nor any partial file.
TEST_F(FarmTest, ATerminatedSegmentLeavesNothingBehind)
{
    TempDir own;
    ASSERT_EQ(makeCameraVideo(own.file("long0.mp4"), 192, 20.0), "");
    ASSERT_EQ(makeCameraVideo(own.file("long1.mp4"), 192, 20.0), "");
    writeFile(own.file("rig.pto"), twoCameraProject(192));
    const std::string plan = own.file("long.avi.plan.json"), folder = own.file("long.avi.segments");
    RunResult planned = runOrvalis({"farm", "plan", own.file("rig.pto"), own.file("long0.mp4"), own.file("long1.mp4"),
                                    "-o", own.file("long.avi"), "-s", "1024x512", "--segments", "2", "-q"});
    ASSERT_EQ(planned.status, 0) << planned.err;
    pid_t child = fork();
    if (child == 0) {
        int err = open(own.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        execl(ORVALIS_APP, ORVALIS_APP, "stitch", "--plan", plan.c_str(), "--segment", "1/2", nullptr);
        _exit(127);
    }
    bool writing = false;
    for (int i = 0; i < 600 && !writing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        RunResult sizes = runProgram("sh", {"-c", "du -b \"$0\"/.*partial* 2>/dev/null | sort -n | tail -n 1", folder});
        writing = std::atol(sizes.out.c_str()) > (1 << 20);
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(writing) << "the segment never started writing";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(WEXITSTATUS(status) == 130 || WEXITSTATUS(status) == 143) << WEXITSTATUS(status);
    std::ifstream log(own.file("err.txt"));
    std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("interrupted; no segment written"), std::string::npos) << said;
    EXPECT_EQ(runProgram("ls", {"-A", folder}).out, "") << "left in the segment folder";
}

// A segment is stamped only once every frame decodes: damaged coded pictures are caught where
// they are written, and the stamp's digest then catches any byte changed afterwards.
TEST_F(FarmTest, ASegmentIsStampedOnlyWhenItsFramesDecode)
{
    const std::string good = file("decodes.mp4"), bad = file("damaged.mp4");
    av_log_set_level(AV_LOG_QUIET);  // the decoder's complaints about the damage
    RunResult made = runProgram("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=128x64:rate=30:duration=1",
                                           "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", good});
    ASSERT_EQ(made.status, 0) << made.err;
    app::SegmentStamp stamp;
    stamp.plan = std::string(64, 'a');
    stamp.index = 0;
    stamp.count = 1;
    EXPECT_EQ(app::writeStampedSegment(good, file("stamped.mp4"), stamp), "");
    app::SegmentStamp read;
    ASSERT_EQ(app::readSegmentStamp(file("stamped.mp4"), &read), "");
    EXPECT_EQ(read.frames, 30);
    EXPECT_EQ(read.plan, stamp.plan);
    // Bytes changed inside the first (key) picture, which follows the file's first few dozen bytes.
    std::string bytes = readAll(good);
    ASSERT_GT(bytes.size(), 4000u);
    for (size_t at = 1200; at < 1400; ++at)
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
    std::ofstream(bad, std::ios::binary | std::ios::trunc) << bytes;
    const std::string error = app::writeStampedSegment(bad, file("unstamped.mp4"), stamp);
    EXPECT_NE(error.find("decode"), std::string::npos) << error;
}

TEST_F(FarmTest, PlanRefusesOldSegmentsAndBadSegmentNumbers)
{
    std::string output = file("again.mp4"), plan = file("again.plan.json");
    std::vector<std::string> words{"farm", "plan"};
    for (const auto &word : cameras())
        words.push_back(word);
    words.insert(words.end(), {"-o", output, "--plan", plan, "-s", "128x64", "--segments", "2", "-q"});
    ASSERT_EQ(runOrvalis(words).status, 0);
    RunResult segment = runOrvalis({"stitch", "--plan", plan, "--segment", "1/2", "-q"});
    ASSERT_EQ(segment.status, 0) << segment.err;
    // The same name in another container is another plan, in a folder of its own.
    std::vector<std::string> avi{"farm", "plan"};
    for (const auto &word : cameras())
        avi.push_back(word);
    avi.insert(avi.end(), {"-o", file("again.avi"), "-s", "128x64", "--segments", "2", "-q", "-y"});
    RunResult other = runOrvalis(avi);
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_TRUE(fileExists(file("again.avi.plan.json")));
    EXPECT_TRUE(fileExists(file("again.mp4.segments/segment-0001-of-0002.mp4")));
    RunResult replan = runOrvalis(withOptions(words, {"-y"}));
    EXPECT_EQ(replan.status, 0) << replan.err;
    EXPECT_FALSE(fileExists(file("again.mp4.segments/segment-0001-of-0002.mp4")));

    RunResult wrong = runOrvalis({"stitch", "--plan", plan, "--segment", "2/2"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("the plan's segments are 0 to 1"), std::string::npos) << wrong.err;
    wrong = runOrvalis({"stitch", "--plan", plan, "--segment", "0/5"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("the plan has 2 segments"), std::string::npos) << wrong.err;
    wrong = runOrvalis({"stitch", "--plan", plan});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("SLURM_ARRAY_TASK_ID"), std::string::npos) << wrong.err;
    writeFile(file("broken.json"), "{\"orvalis_farm_plan\": 2, \"videos\": []}");
    wrong = runOrvalis({"farm", "join", file("broken.json")});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("malformed farm plan"), std::string::npos) << wrong.err;
}

// A plan names files the nodes read again: a named pipe as the project is refused at once,
// not waited on until something writes to it.
TEST_F(FarmTest, PlanRefusesANamedPipeWithoutWaitingForIt)
{
    const std::string pipe = file("pipe.pto");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    RunResult result = runOrvalis({"farm", "plan", pipe, file("cam0.mp4"), file("cam1.mp4"), "-o",
                                   file("pipe.mp4"), "-s", "128x64", "--segments", "2", "-q"});
    unlink(pipe.c_str());
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("not a regular file"), std::string::npos) << result.err;
}

// The sbatch command lines as submit would run them: the segments' resources, the join's own
// (one CPU, no GPU), both jobs' account and QOS, --sbatch-args split as the shell splits words,
// logs by job and task id, every path quoted.
TEST_F(FarmTest, SubmitDryRunPrintsTheArrayAndTheDependentJoin)
{
    std::string output = file("dry run.mp4"), plan = file("dry.plan.json");
    std::vector<std::string> words{"farm", "plan"};
    for (const auto &word : cameras())
        words.push_back(word);
    words.insert(words.end(), {"-o", output, "--plan", plan, "-s", "128x64", "--segments", "4", "-q"});
    ASSERT_EQ(runOrvalis(words).status, 0);
    RunResult dry = runOrvalis({"farm", "submit", plan, "--dry-run", "--partition", "gpu", "--time", "1:00:00",
                                "--gpus-per-task", "1", "--mem", "16G", "--join-mem", "2G", "--account", "lab",
                                "--qos", "batch", "--job-name", "shoot", "--sbatch-args",
                                "--comment='a b' --exclusive"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    const size_t join = dry.out.find("join.sbatch, submitted as:");
    ASSERT_NE(join, std::string::npos) << dry.out;
    const std::string segments = dry.out.substr(0, join), joining = dry.out.substr(join);
    for (const char *expected :
         {"--array=0-3", "--partition=gpu", "--time=1:00:00", "--gpus-per-task=1", "--mem=16G", "--account=lab",
          "--qos=batch", "--job-name=shoot ", "'--comment=a b' --exclusive", "--requeue", "/segment-%A_%a.log",
          "stitch --plan ", "--segment \"${SLURM_ARRAY_TASK_ID}/4\"", "dry run.mp4.segments/segment-%A_%a.log'"})
        EXPECT_NE(segments.find(expected), std::string::npos) << expected << " in\n" << segments;
    for (const char *expected : {"--dependency=afterok:JOB", "--partition=gpu", "--mem=2G", "--cpus-per-task=1",
                                 "--account=lab", "--job-name=shoot-join", "'--comment=a b'", "/join-%j.log",
                                 " farm join "})
        EXPECT_NE(joining.find(expected), std::string::npos) << expected << " in\n" << joining;
    EXPECT_EQ(joining.find("--gpus-per-task"), std::string::npos) << joining;
    EXPECT_EQ(joining.find("--time"), std::string::npos) << joining;
    EXPECT_FALSE(fileExists(file("dry run.mp4.segments/segments.sbatch")));

    RunResult unbalanced = runOrvalis({"farm", "submit", plan, "--dry-run", "--sbatch-args", "--comment='a b"});
    EXPECT_EQ(unbalanced.status, 2);
    EXPECT_NE(unbalanced.err.find("unbalanced quotes"), std::string::npos) << unbalanced.err;
    // An output that exists is refused before anything is queued.
    writeFile(output, "x");
    RunResult exists = runOrvalis({"farm", "submit", plan, "--dry-run"});
    EXPECT_EQ(exists.status, 1);
    EXPECT_NE(exists.err.find("exists; give -y to replace it"), std::string::npos) << exists.err;
    EXPECT_EQ(runOrvalis({"farm", "submit", plan, "--dry-run", "-y"}).status, 0);
}

}  // namespace
}  // namespace orvalis::test
