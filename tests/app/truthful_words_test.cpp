// What the command says must be true: no false note about a camera's first frame, a name that
// cannot reach the engine called that, sync statuses that single out what is unusual, demo
// sizes its help allows that its check accepts, and a reader that goes away does not kill a run.

#include "app_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace orvalis::test {
namespace {

// The clips are made once per suite and shared through dir_, so a test must leave them as they
// are. SyncStatuses inherits this set-up, which runs again there with a new directory.
class TruthfulWords : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        ASSERT_EQ(makeCameraVideo(dir_->file("cam.mp4"), 160, 1.0), "");
        ASSERT_EQ(makeCameraVideo(dir_->file("shorter.mp4"), 160, 0.3), "");
        // Motion JPEG codes each frame on its own, so a camera can start at any frame. One second
        // at 30 frames a second gives the 30 frames counted in the stitched output.
        RunResult made = runProgram("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                               "testsrc2=size=160x160:rate=30:duration=1", "-c:v", "mjpeg", "-q:v", "3",
                                               dir_->file("mjpeg.avi")});
        ASSERT_EQ(made.status, 0) << made.err;
        writeFile(dir_->file("rig.pto"), twoCameraProject(160));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &name) { return dir_->file(name); }
    static TempDir *dir_;
};
TempDir *TruthfulWords::dir_ = nullptr;

TEST_F(TruthfulWords, CamerasOfEveryKeyFrameStartAtTheirFirstFrameWithoutANote)
{
    const std::string out = file("mjpeg-out.mp4");
    RunResult run = runOrvalis({"stitch", file("rig.pto"), file("mjpeg.avi"), file("mjpeg.avi"), "-o", out, "-y",
                                "--size", "128x64"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("starts at its frame"), std::string::npos) << run.err;
    EXPECT_EQ(probeVideo(out, "nb_read_frames"), "30");
}

TEST_F(TruthfulWords, ANameThatIsNotUtf8IsCalledThat)
{
    TempDir own;
    // The bytes FF and FE never occur in UTF-8. The dot after them also ends the second escape,
    // which would otherwise take in any hex digits that followed.
    const std::string odd = own.file("cam\xff\xfe.mp4");
    // The copy holds the same video as cam.mp4, so only its name can make the runs below fail.
    ASSERT_EQ(runProgram("cp", {file("cam.mp4"), odd}).status, 0);
    RunResult run = runOrvalis({"stitch", file("rig.pto"), file("cam.mp4"), odd, "-o", own.file("o.mp4"), "-q"});
    EXPECT_EQ(run.status, 1);
    // The message has to spell the bytes out as the text \xFF\xFE, not pass them on raw.
    EXPECT_NE(run.err.find("cam\\xFF\\xFE.mp4: the file name is not valid UTF-8"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cannot decode"), std::string::npos) << run.err;
    RunResult sync = runOrvalis({"sync", file("cam.mp4"), odd});
    EXPECT_EQ(sync.status, 1);
    EXPECT_NE(sync.err.find("the file name is not valid UTF-8"), std::string::npos) << sync.err;
    for (const auto &name : own.list())
        EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
}

struct SyncCase {
    const char *name;
    std::vector<std::string> files;
    std::vector<std::string> statuses;  // per file, in order
};

class SyncStatuses : public TruthfulWords, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(SyncStatuses, SingleOutWhatIsUnusual)
{
    const SyncCase &c = GetParam();
    std::vector<std::string> arguments{"sync", "--json"};
    // The cases carry bare names because GoogleTest builds them before the suite's set-up, while
    // dir_ is still null.
    for (const auto &name : c.files)
        arguments.push_back(file(name));
    RunResult run = runOrvalis(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    size_t at = 0;
    for (size_t i = 0; i < c.statuses.size(); ++i) {
        at = run.out.find("\"status\": ", at);
        ASSERT_NE(at, std::string::npos) << run.out;
        // Steps over the 10 characters of the label to the value's opening quote; the next search
        // goes on from here, so statuses are matched in file order.
        at += 10;
        // The two extra characters are the quotes. Comparing the closing one too keeps "ok" from
        // matching a longer word that starts the same way.
        EXPECT_EQ(run.out.compare(at, c.statuses[i].size() + 2, "\"" + c.statuses[i] + "\""), 0)
            << "file " << i << ":\n" << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(App, SyncStatuses,
                         ::testing::Values(SyncCase{"AllAsLongAsEachOther", {"cam.mp4", "cam.mp4"}, {"ok", "ok"}},
                                           SyncCase{"OneClearlyShorter", {"cam.mp4", "shorter.mp4", "cam.mp4"},
                                                    {"ok", "short", "ok"}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TruthfulWords, DemoSizesTheHelpAllowsPassItsCheck)
{
    RunResult help = runOrvalis({"demo", "--help"});
    EXPECT_NE(help.out.find("a multiple of 16 from 192 to 2048"), std::string::npos) << help.out;
    // 176 is 11 x 16, so only the lower bound can reject it; 192, tried below, is the first size
    // allowed.
    RunResult below = runOrvalis({"demo", file("demo-small"), "--camera-size", "176"});
    EXPECT_EQ(below.status, 2);
    EXPECT_NE(below.err.find("--camera-size wants a multiple of 16 from 192 to 2048"), std::string::npos) << below.err;
    RunResult smallest = runOrvalis({"demo", file("demo-192"), "--camera-size", "192", "--seconds", "1", "-q"});
    EXPECT_EQ(smallest.status, 0) << smallest.out << smallest.err;
    EXPECT_NE(smallest.out.find("demo check: passed"), std::string::npos) << smallest.out;
}

// Messages into a pipe nobody reads any more (`| head` that exited): the run still completes.
TEST_F(TruthfulWords, AClosedMessagePipeDoesNotKillTheRun)
{
    TempDir own;
    const std::string out = own.file("piped.mp4");
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pid_t child = fork();
    if (child == 0) {
        // The child must drop its copy of the read end as well, or it would count as a reader of
        // its own pipe and writes would never fail.
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDERR_FILENO);
        execl(ORVALIS_APP, ORVALIS_APP, "stitch", file("rig.pto").c_str(), file("cam.mp4").c_str(),
              file("cam.mp4").c_str(), "-o", out.c_str(), "--size", "128x64", nullptr);
        // Reached only if execl fails. Without it the child would go on as a second copy of the
        // test program; 127 fails the exit status check in the parent.
        _exit(127);
    }
    // With the last read end closed, a write by the child raises SIGPIPE, which ends a process
    // that does not ignore or handle it.
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    // A death by signal has no exit status, so this has to hold before WEXITSTATUS means anything.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(probeVideo(out, "nb_read_frames"), "30");
    for (const auto &name : own.list())
        EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
}

}  // namespace
}  // namespace orvalis::test
