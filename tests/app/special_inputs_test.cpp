// Inputs that are not files, or files made to mislead the readers, through `info` and `stitch`:
// each ends at once with exit status 1 and a message naming the input and the cause, before
// anything is written.

#include "app_runner.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvalis::test {
namespace {

class SpecialInputs : public RigFolderTest {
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

class SpecialInput : public SpecialInputs, public ::testing::WithParamInterface<InputCase> {};

TEST_P(SpecialInput, EndsAtOnceNamingTheInputAndTheCause)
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
    Cases, SpecialInput,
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
        InputCase{"StitchImagesTwice",
                  {"stitch", "twice.pto", "cam0.mp4", "cam1.mp4", "cam0.mp4", "cam1.mp4", "-o", "out.mp4"},
                  "twice.pto", "line 4 describes an image already described"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvalis::test
