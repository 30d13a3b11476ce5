// Inputs that are not files, or files made to mislead the readers, through `info`, `stitch` and
// `sync`: each ends at once with exit status 1 and a message naming the input and the cause,
// before anything is written. Also what a run must say or refuse before it starts (a preview frame
// past the end, a video of another shape, too little address space), and a stop request that must
// reach a run blocked in a write.

#include "app_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvalis::test {
namespace {

class MisleadingInputs : public RigFolderTest {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        ASSERT_EQ(makeTwoCameraRig(*dir_, 160, 0.5), "");
        ASSERT_EQ(mkfifo(file("fifo.pto").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(file("fifo.mp4").c_str(), 0600), 0);
        ASSERT_EQ(symlink("/dev/zero", file("zero.pto").c_str()), 0);
        ASSERT_EQ(symlink("/dev/zero", file("zero.mp4").c_str()), 0);
        ASSERT_EQ(mkdir(file("folder.pto").c_str(), 0700), 0);
        writeFile(file("sparse.pto"), "");
        ASSERT_EQ(truncate(file("sparse.pto").c_str(), off_t(8) << 30), 0);
        const std::string rig = twoCameraProject(160);
        std::string twice = rig;
        for (size_t at = 0; (at = rig.find("\ni", at)) != std::string::npos; ++at)
            twice += rig.substr(at + 1, rig.find('\n', at + 1) - at);
        writeFile(file("twice.pto"), twice);
        std::string inf = rig;
        inf.replace(inf.find(" y0"), 3, " yinf");
        writeFile(file("inf.pto"), inf);
    }
};

struct InputCase {
    const char *name;
    std::vector<std::string> arguments;  // after the command; file names are in the rig folder
    std::string named;                   // the input the message names
    std::string cause;
};

void PrintTo(const InputCase &c, std::ostream *out) { *out << c.name; }

class MisleadingInput : public MisleadingInputs, public ::testing::WithParamInterface<InputCase> {};

TEST_P(MisleadingInput, EndsAtOnceNamingTheInputAndTheCause)
{
    const InputCase &c = GetParam();
    std::vector<std::string> arguments;
    for (const std::string &a : c.arguments)
        arguments.push_back(a.find('.') != std::string::npos && a[0] != '-' ? file(a) : a);
    const RunResult run = runOrvalis(arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(file(c.named) + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    EXPECT_FALSE(fileExists(file("out.mp4")));
}

const std::string kFifo = "it is a FIFO (named pipe), not a file";
const std::string kDevice = "it is a character device, not a file";

INSTANTIATE_TEST_SUITE_P(
    Cases, MisleadingInput,
    ::testing::Values(
        InputCase{"InfoFifoProject", {"info", "fifo.pto"}, "fifo.pto", kFifo},
        InputCase{"InfoDeviceProject", {"info", "zero.pto"}, "zero.pto", kDevice},
        InputCase{"InfoDirectoryProject", {"info", "folder.pto"}, "folder.pto", "it is a directory"},
        InputCase{"InfoSparseProject", {"info", "sparse.pto"}, "sparse.pto", "more than a project's limit"},
        InputCase{"InfoFifoVideo", {"info", "rig.pto", "cam0.mp4", "fifo.mp4"}, "fifo.mp4", kFifo},
        InputCase{"InfoInfinityNamesTheValue", {"info", "inf.pto"}, "inf.pto", "a yaw of inf"},
        InputCase{"InfoImagesTwice", {"info", "twice.pto"}, "twice.pto", "the same image twice"},
        InputCase{"StitchFifoProject", {"stitch", "fifo.pto", "cam0.mp4", "cam1.mp4", "-o", "out.mp4"}, "fifo.pto",
                  kFifo},
        InputCase{"StitchDeviceVideo", {"stitch", "rig.pto", "cam0.mp4", "zero.mp4", "-o", "out.mp4"}, "zero.mp4",
                  kDevice},
        InputCase{"StitchFifoVideo", {"stitch", "rig.pto", "fifo.mp4", "cam1.mp4", "-o", "out.mp4"}, "fifo.mp4",
                  kFifo},
        InputCase{"SyncFifoVideo", {"sync", "fifo.mp4", "cam1.mp4"}, "fifo.mp4", kFifo},
        InputCase{"SyncDeviceVideo", {"sync", "cam0.mp4", "zero.mp4"}, "zero.mp4", kDevice},
        InputCase{"StitchImagesTwice",
                  {"stitch", "twice.pto", "cam0.mp4", "cam1.mp4", "cam0.mp4", "cam1.mp4", "-o", "out.mp4"},
                  "twice.pto", "line 4 describes an image already described"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MisleadingInputs, PreviewFramePastTheEndIsRefusedBeforeTheStitch)
{
    // Half a second at the cameras' 30 fps: frames 0 to 14.
    const RunResult run = runOrvalis({"stitch", file("rig.pto"), file("cam0.mp4"), file("cam1.mp4"), "-o",
                                      file("out.mp4"), "-q", "--size", "256x128", "--preview", file("p.png"),
                                      "--preview-frame", "500"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("--preview-frame 500 is past the last frame: the stitch makes "), std::string::npos)
        << run.err;
    EXPECT_FALSE(fileExists(file("out.mp4")));
    EXPECT_FALSE(fileExists(file("p.png")));
}

TEST_F(MisleadingInputs, VideoOfAnotherShapeIsSaidEvenWhenQuiet)
{
    writeFile(file("wide.pto"), "i w320 h160 f3 v190 y0 p0 r0 n\"cam0.mp4\"\ni w160 h160 f3 v190 y180 p0 r0 n\"cam1.mp4\"\n");
    const RunResult run = runOrvalis({"stitch", file("wide.pto"), file("cam0.mp4"), file("cam1.mp4"), "-o",
                                      file("wide.mp4"), "-q", "--size", "256x128", "--frames", "2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("is 160x160, another shape than the project's image 0 (320x160)"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("image 1"), std::string::npos) << run.err;
}

// Under an address-space limit the software GL driver would crash inside its shader compiler:
// the stitch says it is memory before it starts. (AddressSanitizer's shadow memory needs an
// unlimited address space, so the sanitizer build cannot run a program under the limit.)
TEST_F(MisleadingInputs, AddressSpaceLimitIsSaidBeforeTheStitch)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer runtime cannot start under an address-space limit";
#endif
    for (const char *kib : {"1000000", "2000000", "6000000"}) {
        SCOPED_TRACE(std::string("ulimit -v ") + kib);
        const RunResult run = runProgram(
            "sh", {"-c", std::string("ulimit -v ") + kib + " && exec \"$0\" \"$@\"", ORVALIS_APP, "stitch",
                   file("rig.pto"), file("cam0.mp4"), file("cam1.mp4"), "-o", file("out.mp4"), "-q"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("out of memory: the address-space limit (ulimit -v) of "), std::string::npos)
            << run.err;
        EXPECT_FALSE(fileExists(file("out.mp4")));
    }
}

// A stitch writing to a pipe that nobody reads blocks in its write, where the request to stop
// cannot reach the frame loop: SIGTERM must still end it, with its status, within seconds.
TEST_F(MisleadingInputs, SigtermEndsAStitchBlockedInAWrite)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096);
    const std::string errPath = file("blocked-err.txt");
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        close(pipeEnds[0]);
        execl(ORVALIS_APP, ORVALIS_APP, "stitch", file("rig.pto").c_str(), file("cam0.mp4").c_str(),
              file("cam1.mp4").c_str(), "-o", "-", "-q", "--size", "512x256", nullptr);
        _exit(127);
    }
    close(pipeEnds[1]);
    // Long enough for the pipe to fill; the read end stays open and unread.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(kill(child, SIGTERM), 0);
    const auto sent = std::chrono::steady_clock::now();
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - sent < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "SIGTERM did not end the blocked stitch within 30 seconds";
    }
    close(pipeEnds[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 143);
    std::ifstream err(errPath);
    const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("blocked"), std::string::npos) << said;
}

}  // namespace
}  // namespace orvalis::test
