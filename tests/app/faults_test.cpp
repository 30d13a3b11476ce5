// Faults from outside during a run: a disk that refuses more bytes (shown with a file size limit,
// which fails writes as a full disk does) and the signals that ask a run to stop. Each ends with
// words and an exit status, and leaves either a finished file or none.

#include "app_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvalis::test {
namespace {

class FaultsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        ASSERT_EQ(makeCameraVideo(dir_->file("cam0.mp4"), 160, 1.0), "");
        ASSERT_EQ(makeCameraVideo(dir_->file("long.mp4"), 192, 20.0), "");
        writeFile(dir_->file("rig.pto"), twoCameraProject(160));
        writeFile(dir_->file("long.pto"), twoCameraProject(192));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }
    static TempDir *dir_;
};
TempDir *FaultsTest::dir_ = nullptr;

std::string readAll(const std::string &path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void expectNoPartials(const TempDir &dir)
{
    for (const auto &name : dir.list())
        EXPECT_EQ(name.find(".partial-"), std::string::npos) << name << " left behind";
}

TEST_F(FaultsTest, DiskRefusingBytesIsNamedAndTheUnfinishedOutputRemoved)
{
    TempDir own;
    const std::string out = own.file("out.mp4");
    RunResult run = runProgram("prlimit", {"--fsize=60000", ORVALIS_APP, "stitch", file("rig.pto"), file("cam0.mp4"),
                                           file("cam0.mp4"), "-o", out, "-q", "--size", "512x256"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write " + out + ": File too large"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the unfinished output was removed"), std::string::npos) << run.err;
    EXPECT_FALSE(fileExists(out));
    expectNoPartials(own);
}

TEST_F(FaultsTest, DemoIntoAFullDiskKeepsNoTruncatedCameraFile)
{
    TempDir own;
    RunResult run = runProgram("prlimit", {"--fsize=40000", ORVALIS_APP, "demo", own.path(), "--seconds", "1", "-q"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    for (const auto &name : own.list())
        EXPECT_EQ(name.find(".mp4"), std::string::npos) << name << " left behind";
}

class StopSignals : public FaultsTest, public ::testing::WithParamInterface<int> {};

// Every signal that asks a run to stop finalises what was written and exits 130.
TEST_P(StopSignals, FinaliseWhatWasWritten)
{
    TempDir own;
    const std::string output = own.file("cut.mp4");
    pid_t child = fork();
    if (child == 0) {
        int err = open(own.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        execl(ORVALIS_APP, ORVALIS_APP, "stitch", file("long.pto").c_str(), file("long.mp4").c_str(),
              file("long.mp4").c_str(), "-o", output.c_str(), "-q", "--size", "512x256", nullptr);
        _exit(127);
    }
    bool writing = false;
    for (int i = 0; i < 600 && !writing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const auto &name : own.list())
            if (name.find(".partial-") != std::string::npos) {
                std::ifstream in(own.file(name), std::ios::ate | std::ios::binary);
                writing = writing || (in && in.tellg() > 4096);
            }
    }
    kill(child, GetParam());
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(writing) << "the stitch never started writing";
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string said = readAll(own.file("err.txt"));
    EXPECT_NE(said.find("interrupted: finalised the "), std::string::npos) << said;
    const long frames = std::atol(probeVideo(output, "nb_read_frames").c_str());
    EXPECT_GT(frames, 0) << "the interrupted output is not a playable video";
    EXPECT_LT(frames, 600);
    expectNoPartials(own);
}

INSTANTIATE_TEST_SUITE_P(App, StopSignals, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto &info) { return std::string(info.param == SIGHUP ? "Hangup" : "Terminate"); });

}  // namespace
}  // namespace orvalis::test
