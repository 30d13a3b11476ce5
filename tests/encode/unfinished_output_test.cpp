// Only a regular file is removed as an unfinished output: a device, FIFO, directory or link
// given as the output's name stays.

#include "media_files.h"

#include "encode/unfinished_output.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

namespace orvalis::test {
namespace {

struct OutputKind {
    const char *name;
    // Creates the thing at the given path and returns whether that worked; a std::function holds
    // both the lambdas and makeSocket.
    std::function<bool(const std::string &)> make;
    bool removed;
};

bool makeSocket(const std::string &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds; the structure was zeroed, so the path
    // always ends in a zero. A longer path would be cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    // Closing the descriptor does not remove the name that bind created, so the socket stays on
    // disk for the test.
    if (fd >= 0)
        close(fd);
    return bound;
}

class UnfinishedOutput : public ::testing::TestWithParam<OutputKind> {};

TEST_P(UnfinishedOutput, RemovesOnlyARegularFile)
{
    TempDir dir;
    const std::string path = dir.file("out");
    // Without this check, a kind that could not be created would look like one that was removed.
    ASSERT_TRUE(GetParam().make(path));
    EXPECT_EQ(removeUnfinishedOutput(path), GetParam().removed);
    struct stat info {};
    // lstat looks at the link itself and does not follow it, so the link to a device counts as
    // present as long as the link is there.
    EXPECT_EQ(lstat(path.c_str(), &info) == 0, !GetParam().removed);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnfinishedOutput,
    ::testing::Values(
        OutputKind{"RegularFile", [](const std::string &p) { return static_cast<bool>(std::ofstream(p) << "x"); },
                   true},
        OutputKind{"Fifo", [](const std::string &p) { return mkfifo(p.c_str(), 0600) == 0; }, false},
        OutputKind{"Directory", [](const std::string &p) { return mkdir(p.c_str(), 0700) == 0; }, false},
        OutputKind{"LinkToDevice", [](const std::string &p) { return symlink("/dev/null", p.c_str()) == 0; }, false},
        OutputKind{"Socket", makeSocket, false}),
    [](const ::testing::TestParamInfo<OutputKind> &info) { return info.param.name; });

// With nothing to remove the answer is false, the same as for a kind that is left in place.
TEST(UnfinishedOutputPath, NothingNamedNothingRemoved)
{
    EXPECT_FALSE(removeUnfinishedOutput(""));
    TempDir dir;
    EXPECT_FALSE(removeUnfinishedOutput(dir.file("absent")));
}

}  // namespace
}  // namespace orvalis::test
