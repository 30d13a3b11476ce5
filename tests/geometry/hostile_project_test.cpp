// eng_load on project files made to mislead the readers: numbers that are no plain decimals,
// lines cut by a NUL or too long for the buffer, images described twice, files too large or not
// files at all. Each must end at once with its result and a reason that names the line or the
// file's fault, the previously loaded rig kept.

#include "OrvalisEngine.h"
#include "geometry/camera.h"
#include "geometry/line_reader.h"
#include "geometry/read_checks.h"

#include "project_file_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalis::test {
namespace {

struct HostileCase {
    const char *name;
    const char *file;  // its ending chooses the reader
    std::string text;
    int32_t expectedCount;
    int32_t result;
    const char *reason;  // a part of eng_loadErrorText
};

void PrintTo(const HostileCase &c, std::ostream *out) { *out << c.name; }

const std::string kPto = "p f2 w4096 h2048 v360\n";
std::string ptoImage(const std::string &yaw, const std::string &rest = "")
{
    return "i w4000 h3000 f3 v180 y" + yaw + " p0 r0 a0 b0 c0 d0 e0" + rest + "\n";
}
std::string ptsImage(const std::string &yaw, const std::string &rest = "")
{
    return "#-imgfile 4000 3000 \"cam.jpg\"\no f3 y" + yaw + " r0 p0 v180 a0 b0 c0 d0 e0" + rest + "\n";
}

std::string withNul(const std::string &before, const std::string &after) { return before + '\0' + after; }

class HostileProject : public ProjectFileTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileProject, EndsWithItsResultAndNamesTheCause)
{
    const HostileCase &c = GetParam();
    const std::string path = writeProject(c.file, c.text);
    int32_t order[4] = {-7, -7, -7, -7};
    EXPECT_EQ(eng_load(path.c_str(), c.expectedCount, order), c.result);
    EXPECT_NE(std::string(eng_loadErrorText()).find(c.reason), std::string::npos) << eng_loadErrorText();
    EXPECT_EQ(order[0], -7);
    EXPECT_TRUE(previousRigKept());
}

const std::string kLongComment = "#" + std::string(kLineMaxLength, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileProject,
    ::testing::Values(
        HostileCase{"PtoYawInfinity", "a.pto", kPto + ptoImage("inf"), 1, 2, "line 2: \"inf"},
        HostileCase{"PtoYawNegativeInfinity", "a.pto", kPto + ptoImage("-Infinity"), 1, 2, "\"-Infinity"},
        HostileCase{"PtoYawNan", "a.pto", kPto + ptoImage("nan"), 1, 2, "\"nan"},
        HostileCase{"PtoYawHexadecimal", "a.pto", kPto + ptoImage("0x10"), 1, 2, "\"0x10"},
        HostileCase{"PtoYawTrailingLetters", "a.pto", kPto + ptoImage("12deg"), 1, 2, "\"12deg"},
        HostileCase{"PtoYawOverflow", "a.pto", kPto + ptoImage("1e999"), 1, 2, "\"1e999"},
        HostileCase{"PtoLensTypeHexadecimal", "a.pto", "i w4000 h3000 f0x3 v180\n", 1, 2, "\"0x3"},
        HostileCase{"PtoWidthWithFraction", "a.pto", "i w4000.5x h3000 f3 v180\n", 1, 2, "\"4000.5x"},
        HostileCase{"PtoFieldOfViewInfinity", "a.pto", "i w4000 h3000 f3 vinf\n", 1, 2, "\"inf"},
        HostileCase{"PtoLinkHexadecimal", "a.pto", ptoImage("0") + "i w4000 h3000 f3 v=0x0 y90\n", 2, 2, "\"0x0"},
        HostileCase{"PtoPanoramaExposureNan", "a.pto", "p f2 w4096 h2048 v360 Enan\n" + ptoImage("0"), 1, 2,
                    "line 1"},
        HostileCase{"PtsYawInfinity", "a.pts", ptsImage("inf"), 1, 2, "line 2: \"inf"},
        HostileCase{"PtsDistortionHexadecimal", "a.pts", "#-imgfile 4000 3000\no f3 y0 v180 a0x1\n", 1, 2, "\"0x1"},
        HostileCase{"PtsImageWidthHexadecimal", "a.pts", "#-imgfile 0x400 3000\no f3 y0 v180\n", 1, 2, "line 1"},
        HostileCase{"PtsCropInfinity", "a.pts", "#-imgfile 4000 3000\no f2 y0 v180 Cinf,4000,0,3000\n", 1, 2, "\"inf"},
        HostileCase{"PtsFullFrameCropNan", "a.pts", "#-imgfile 4000 3000\no f3 y0 v180 C0,4000,0,nan\n", 1, 2, "\"nan"},
        HostileCase{"PtoNulInsideYaw", "a.pto", kPto + withNul("i w4000 h3000 f3 v180 y-1", "2\n"), 1, 2,
                    "line 2 holds a NUL"},
        HostileCase{"PtsNulInsideLensLine", "a.pts", withNul("#-imgfile 4000 3000\no f3 y-1", "2 v180\n"), 1,
                    2, "line 2 holds a NUL"},
        HostileCase{"PtoLongCommentWithImageTail", "a.pto", kPto + kLongComment + "i w4000 h3000 f3 v180\n", 1, 2,
                    "line 2 is longer than 4095"},
        HostileCase{"PtsLongCommentWithImageTail", "a.pts", kLongComment + "#-imgfile 4000 3000\no f3 v180\n", 1, 2,
                    "line 1 is longer than 4095"},
        HostileCase{"PtoEveryImageTwice", "a.pto",
                    kPto + ptoImage("0") + ptoImage("120") + ptoImage("240") + ptoImage("0") + ptoImage("120") +
                        ptoImage("240"),
                    6, 2, "line 5 describes an image already described"},
        HostileCase{"PtoOneImageTwice", "a.pto", kPto + ptoImage("0") + ptoImage("0"), 2, 2, "line 3 describes"},
        HostileCase{"PtsEveryImageTwice", "a.pts", ptsImage("0") + ptsImage("180") + ptsImage("0") + ptsImage("180"),
                    4, 2, "line 6 describes an image already described"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProjectFileTest, RigBeyondTheEngineIsRefusedAsMemoryBeforeAnyImageIsRead)
{
    std::string text;
    for (int i = 0; i <= kMaxRigCameras; ++i)
        text += "i w4000 h3000 f3 v180 y" + std::to_string(i) + "\n";
    const std::string path = writeProject("many.pto", text);
    EXPECT_EQ(eng_load(path.c_str(), kMaxRigCameras + 1, nullptr), ENG_LOAD_NO_MEMORY);
    EXPECT_NE(std::string(eng_loadErrorText()).find("at most 256 cameras"), std::string::npos) << eng_loadErrorText();
    EXPECT_TRUE(previousRigKept());
}

TEST_F(ProjectFileTest, HundredThousandImagesEndAtOnce)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "i w10 h10 f3 v90\n";
    const std::string path = writeProject("huge.pto", text);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(eng_load(path.c_str(), 100000, nullptr), ENG_LOAD_NO_MEMORY);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(previousRigKept());
}

TEST_F(ProjectFileTest, FilesAboveTheLimitAreRefusedUnread)
{
    // Sparse: a file of NULs of this size costs no disk, and reading it would take a minute.
    for (const off_t size : {static_cast<off_t>(kProjectMaxBytes) + 1, static_cast<off_t>(4) << 30}) {
        const std::string path = writeProject("big.pto", "");
        ASSERT_EQ(truncate(path.c_str(), size), 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(eng_load(path.c_str(), 0, nullptr), ENG_LOAD_COUNT_MISMATCH);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_NE(std::string(eng_loadErrorText()).find("more than a project's limit of 4194304 bytes"),
                  std::string::npos)
            << eng_loadErrorText();
        EXPECT_TRUE(previousRigKept());
    }
    // At the limit the file is read: here one line of NULs, too long.
    const std::string path = writeProject("limit.pto", "");
    ASSERT_EQ(truncate(path.c_str(), kProjectMaxBytes), 0);
    EXPECT_EQ(eng_load(path.c_str(), 0, nullptr), ENG_LOAD_COUNT_MISMATCH);
    EXPECT_NE(std::string(eng_loadErrorText()).find("line 1 is longer"), std::string::npos) << eng_loadErrorText();
    const std::string nuls = writeProject("nuls.pto", std::string(100, '\0') + "\n");
    EXPECT_EQ(eng_load(nuls.c_str(), 0, nullptr), ENG_LOAD_COUNT_MISMATCH);
    EXPECT_NE(std::string(eng_loadErrorText()).find("line 1 holds a NUL"), std::string::npos) << eng_loadErrorText();
}

struct SpecialFile {
    const char *name;
    int (*make)(const std::string &path);
};

// A FIFO without a writer, a directory, a character device (through a link with the right
// ending) and a socket-like path are read as unreadable files: result 2 for an expected camera,
// nothing waited on.
TEST_F(ProjectFileTest, FifosDevicesAndFoldersAreNotWaitedOn)
{
    const SpecialFile files[] = {
        {"fifo.pto", [](const std::string &p) { return mkfifo(p.c_str(), 0600); }},
        {"dir.pto", [](const std::string &p) { return mkdir(p.c_str(), 0700); }},
        {"zero.pto", [](const std::string &p) { return symlink("/dev/zero", p.c_str()); }},
        {"null.pts", [](const std::string &p) { return symlink("/dev/null", p.c_str()); }},
    };
    for (const SpecialFile &f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = directory_ + "/" + f.name;
        ASSERT_EQ(f.make(path), 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(eng_load(path.c_str(), 1, nullptr), ENG_LOAD_COUNT_MISMATCH);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_NE(std::string(eng_loadErrorText()).find("not a regular file"), std::string::npos)
            << eng_loadErrorText();
        EXPECT_TRUE(previousRigKept());
        EXPECT_EQ(remove(path.c_str()), 0);
    }
    // As for a missing file, an expected count of 0 loads the empty rig.
    const std::string fifo = directory_ + "/again.pto";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(eng_load(fifo.c_str(), 0, nullptr), ENG_LOAD_OK);
    EXPECT_EQ(cameraCount, 0);
    EXPECT_EQ(remove(fifo.c_str()), 0);
}

TEST_F(ProjectFileTest, ReasonIsEmptyAfterALoadThatSucceeds)
{
    const std::string bad = writeProject("bad.pto", kPto + ptoImage("inf"));
    ASSERT_EQ(eng_load(bad.c_str(), 1, nullptr), ENG_LOAD_COUNT_MISMATCH);
    ASSERT_STRNE(eng_loadErrorText(), "");
    const std::string good = writeProject("good.pto", kPto + ptoImage("0"));
    EXPECT_EQ(eng_load(good.c_str(), 1, nullptr), ENG_LOAD_OK);
    EXPECT_STREQ(eng_loadErrorText(), "");
}

}  // namespace
}  // namespace orvalis::test
