// eng_load on project files written into a temporary directory: the reader chosen by the name,
// the result codes, the order array, the lens preparation and the rig's texture names.

#include "OrvalisEngine.h"
#include "geometry/camera.h"
#include "geometry/lens.h"
#include "geometry/project_load.h"

#include "gl_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace orvalis {
namespace {

struct KindCase {
    const char *path;
    ProjectKind kind;
};

// Only the final three characters decide, with no dot needed: "/dir.pto/rigpts" is Pts although a
// directory ends in pto. A trailing space shifts the window to "ts ", and a name shorter than
// three characters or a null path gives Unknown.
TEST(LayoutProjectKind, OnlyTheLastThreeLowerCaseCharactersCount)
{
    const KindCase cases[] = {
        {"rig.pts", ProjectKind::Pts},     {"rig.pto", ProjectKind::Pto},      {"pts", ProjectKind::Pts},
        {"pto", ProjectKind::Pto},         {"/dir.pto/rigpts", ProjectKind::Pts}, {"rig.PTS", ProjectKind::Unknown},
        {"rig.Pto", ProjectKind::Unknown}, {"rig.pts ", ProjectKind::Unknown}, {"rig.pts.bak", ProjectKind::Unknown},
        {"ts", ProjectKind::Unknown},      {"", ProjectKind::Unknown},         {nullptr, ProjectKind::Unknown},
    };
    for (const KindCase &c : cases)
        EXPECT_EQ(projectKindOf(c.path), c.kind) << (c.path ? c.path : "(null)");
}

// One image of a project, as both kinds write it.
struct Image {
    // These defaults are the 180-degree full-frame lens that the shift and span tests calculate
    // with. Changing the height alters the 1500-pixel unit behind their expected values.
    double yaw = 0, pitch = 0, fov = 180;
    int lensType = 3;
    double width = 4000, height = 3000, shiftX = 0, shiftY = 0;
};

// One line per image. The yaw is printed with 17 significant digits so that it reads back as the
// same double, which the 1e-12 comparison of yaws depends on.
std::string ptoText(const std::vector<Image> &images)
{
    std::string text = "# hand-written project\np f2 w4096 h2048 v360\n";
    char line[512];
    for (const Image &i : images) {
        std::snprintf(line, sizeof line, "i w%g h%g f%d v%g y%.17g p%g r0 a0 b0 c0 d%g e%g n\"cam.mp4\"\n", i.width,
                      i.height, i.lensType, i.fov, i.yaw, i.pitch, i.shiftX, i.shiftY);
        text += line;
    }
    return text;
}

// Here an image takes two lines: its size stands in the #-imgfile line, and the lens, angles and
// shifts follow in the o line.
std::string ptsText(const std::vector<Image> &images)
{
    std::string text = "# ptGui project file\n";
    char line[512];
    for (const Image &i : images) {
        std::snprintf(line, sizeof line, "#-imgfile %g %g \"cam.jpg\"\no f%d y%.17g r0 p%g v%g a0 b0 c0 d%g e%g\n",
                      i.width, i.height, i.lensType, i.yaw, i.pitch, i.fov, i.shiftX, i.shiftY);
        text += line;
    }
    return text;
}

// Yaws rise from firstYaw in equal steps, so project order is also yaw order: ringOf(4) gives 0,
// 90, 180 and 270 degrees.
std::vector<Image> ringOf(int count, double firstYaw = 0)
{
    std::vector<Image> images(count);
    for (int i = 0; i < count; ++i)
        images[i].yaw = firstYaw + 360.0 * i / count;
    return images;
}

class LayoutLoad : public test::GlTest {
protected:
    // The loaded rig is global state. Releasing it here, which also happens after a failed ASSERT,
    // keeps cameras and textures from reaching the next test.
    void TearDown() override { releaseRig(); }

    std::string write(const std::string &name, const std::string &text)
    {
        const std::string path = ::testing::TempDir() + "orvalis_layout_" + name;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is used. If the directory does not exist, nothing is written and the path is
        // still returned; the MissingFile case relies on that.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// Negative, so it can't be mistaken for a camera index, and an element still holding it was not
// written.
constexpr int32_t kUntouched = -7;

TEST_F(LayoutLoad, BothKindsLoadTheSameRigAndWriteTheYawOrder)
{
    std::vector<Image> images = ringOf(4);
    // Sorted, the yaws are -90, 0, 90 and 180, which belong to images 3, 1, 2 and 0; that is the
    // order expected below.
    images[0].yaw = 180;
    images[1].yaw = 0;
    images[2].yaw = 90;
    images[3].yaw = -90;
    for (const std::string &path : {write("order.pto", ptoText(images)), write("order.pts", ptsText(images))}) {
        SCOPED_TRACE(path);
        // One element more than there are cameras: the fifth must keep its marker, which shows
        // that the load writes no further than the count.
        std::vector<int32_t> order(5, kUntouched);
        const int32_t result = eng_load(path.c_str(), 4, order.data());
        // Both success codes pass, because four spans of about half a turn come to roughly 4 pi,
        // not far below the 4.2 pi limit.
        EXPECT_TRUE(result == ENG_LOAD_OK || result == ENG_LOAD_WIDE_OVERLAP) << result;
        EXPECT_EQ(order, (std::vector<int32_t>{3, 1, 2, 0, kUntouched}));
        ASSERT_EQ(cameraCount, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(cameras[i].yaw, images[i].yaw * pi / 180, 1e-12);
            EXPECT_GT(cameras[i].lonSpan, 0.0);
            EXPECT_TRUE(glIsTexture(cameras[i].remapTexture)) << "remap texture of camera " << i;
        }
        // The links follow yaw, not project order, and close into a ring: camera 3 has the
        // smallest yaw, so its predecessor is camera 0, which has the largest.
        EXPECT_EQ(cameras[3].next, &cameras[1]);
        EXPECT_EQ(cameras[3].prev, &cameras[0]);
    }
}

struct ResultCase {
    std::string name;
    std::string file;  // written as is, the last three characters choose the kind
    std::string text;
    int32_t expectedCount;
    int32_t result;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case's name when it
// prints the parameter.
void PrintTo(const ResultCase &c, std::ostream *out) { *out << c.name; }

class LayoutLoadResult : public LayoutLoad, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(LayoutLoadResult, FailuresReturnTheirCodeAndLeaveTheOrderUnwritten)
{
    const ResultCase &c = GetParam();
    const std::string path = write(c.file, c.text);
    // Larger than any expectedCount in the cases, so a stray write for a rig of up to three
    // cameras lands inside the vector and is noticed.
    std::vector<int32_t> order(4, kUntouched);
    EXPECT_EQ(eng_load(path.c_str(), c.expectedCount, order.data()), c.result);
    EXPECT_EQ(order, std::vector<int32_t>(4, kUntouched));
}

// Takes the images by value, so the change stays in the returned copy. The vector must not be
// empty, and the lambda passed in must capture nothing to convert to a function pointer.
std::vector<Image> withFirst(std::vector<Image> images, void (*change)(Image &))
{
    change(images[0]);
    return images;
}

INSTANTIATE_TEST_SUITE_P(
    Projects, LayoutLoadResult,
    ::testing::Values(
        ResultCase{"UpperCaseKind", "rig.PTS", ptsText(ringOf(2)), 2, ENG_LOAD_BAD_KIND},
        ResultCase{"OtherKind", "rig.txt", ptoText(ringOf(2)), 2, ENG_LOAD_BAD_KIND},
        ResultCase{"CountMismatch", "count.pto", ptoText(ringOf(2)), 3, ENG_LOAD_COUNT_MISMATCH},
        ResultCase{"MissingFile", "missing/none.pts", "", 2, ENG_LOAD_COUNT_MISMATCH},
        ResultCase{"SteepPitch", "pitch.pto", ptoText(withFirst(ringOf(2), [](Image &i) { i.pitch = 25; })), 2,
                   ENG_LOAD_BAD_PITCH},
        ResultCase{"UnknownLens", "lens.pts", ptsText(withFirst(ringOf(2), [](Image &i) { i.lensType = 4; })), 2,
                   ENG_LOAD_BAD_LENS},
        // An empty project for no cameras loads and lays out nothing: there is no order to write.
        ResultCase{"EmptyRig", "empty.pto", "# nothing\n", 0, ENG_LOAD_OK}),
    [](const ::testing::TestParamInfo<ResultCase> &info) { return info.param.name; });

TEST_F(LayoutLoad, WrongKindLeavesTheLoadedRigInPlace)
{
    std::vector<int32_t> order(2);
    // The comparison accepts ENG_LOAD_OK and ENG_LOAD_WIDE_OVERLAP alike, since the rig is usable
    // after either; the failure codes lie above them.
    ASSERT_LE(eng_load(write("kept.pto", ptoText(ringOf(2))).c_str(), 2, order.data()), ENG_LOAD_WIDE_OVERLAP);
    Camera *loaded = cameras;
    const GLuint texture = cameras[0].remapTexture;

    // This project has three images against the two already loaded, so accepting it by mistake
    // would also show in cameraCount.
    EXPECT_EQ(eng_load(write("kept.PTO", ptoText(ringOf(3))).c_str(), 3, order.data()), ENG_LOAD_BAD_KIND);
    EXPECT_EQ(eng_load(nullptr, 3, order.data()), ENG_LOAD_BAD_KIND);
    EXPECT_EQ(cameras, loaded);
    EXPECT_EQ(cameraCount, 2);
    EXPECT_TRUE(glIsTexture(texture));
}

TEST_F(LayoutLoad, ShiftsBecomeNormalisedAndWidenTheVisibilityLimit)
{
    // 4000 x 3000 full frame: one normalised unit is 1500 pixels, scaleX 0.375, scaleY -0.5.
    std::vector<Image> images = ringOf(2);
    // Over the 1500-pixel unit, 200 becomes 0.1333 and 300 becomes 0.2 with its sign turned.
    images[0].shiftX = 200;
    images[0].shiftY = 300;
    std::vector<int32_t> order(2);
    ASSERT_LE(eng_load(write("shift.pto", ptoText(images)).c_str(), 2, order.data()), ENG_LOAD_WIDE_OVERLAP);

    const Camera &shifted = cameras[0];
    EXPECT_NEAR(shifted.shiftX, 200.0 / 1500.0, 1e-12);
    EXPECT_NEAR(shifted.shiftY, -0.2, 1e-12);  // a shift down in pixels is a negative Y
    // The corner radius is sqrt(1 + 16/9) = 5/3. With a shift length of about 0.2404 the limit for
    // camera 0 grows to about 1.2404 * 5/3 = 2.067, while the unshifted camera keeps 5/3.
    const double imageRadius = std::sqrt(1.0 + (4.0 / 3.0) * (4.0 / 3.0));
    const double shiftLength = std::hypot(200.0 / 1500.0, 0.2);
    // The identity polynomial inverts to the radius itself.
    EXPECT_NEAR(shifted.idealRadiusLimit, (1.0 + shiftLength) * imageRadius, 1e-9);
    EXPECT_NEAR(cameras[1].idealRadiusLimit, imageRadius, 1e-9);
    EXPECT_EQ(cameras[1].shiftX, 0.0);
}

TEST_F(LayoutLoad, CameraThatSeesNothingLowGetsAnEvenShareOfTheTurn)
{
    // Narrow lenses pitched up by 20 degrees see nothing at or below -30 degrees latitude.
    std::vector<Image> images = ringOf(3);
    for (Image &i : images) {
        i.fov = 10;
        // Must stay below the 25 degrees that the SteepPitch case shows being refused, or the load
        // would end before any span is measured.
        i.pitch = 20;
    }
    std::vector<int32_t> order(3);
    // The substituted shares add up to one turn, 2 pi, well under the 4.2 pi limit, hence plain
    // ENG_LOAD_OK.
    EXPECT_EQ(eng_load(write("narrow.pto", ptoText(images)).c_str(), 3, order.data()), ENG_LOAD_OK);
    ASSERT_EQ(cameraCount, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cameras[i].lonSpan, 2.0 * pi / 3) << "camera " << i;
}

TEST_F(LayoutLoad, ResultOneWhenTheSpansAddUpToMoreThanFourPointTwoPi)
{
    // A 180-degree full-frame lens spans about half a turn: three fit within 4.2 pi, six do not.
    for (int count : {3, 6}) {
        SCOPED_TRACE(std::to_string(count) + " cameras");
        std::vector<int32_t> order(count);
        const int32_t result = eng_load(write("spans.pto", ptoText(ringOf(count))).c_str(), count, order.data());
        double total = 0;
        for (int i = 0; i < cameraCount; ++i)
            total += cameras[i].lonSpan;
        // The first check ties the code to the spans actually stored; the second fixes the outcome
        // per count, so spans that were wrong yet consistent with the code would still fail.
        EXPECT_EQ(result, total > 4.2 * pi ? ENG_LOAD_WIDE_OVERLAP : ENG_LOAD_OK) << "spans " << total;
        EXPECT_EQ(result, count == 6 ? ENG_LOAD_WIDE_OVERLAP : ENG_LOAD_OK) << "spans " << total;
    }
}

TEST_F(LayoutLoad, LoadingAgainReleasesThePreviousRigsTextureNames)
{
    std::vector<int32_t> order(4);
    const std::string first = write("first.pto", ptoText(ringOf(4))), second = write("second.pts", ptsText(ringOf(3)));
    std::vector<GLuint> released;
    for (int round = 0; round < 3; ++round) {
        ASSERT_LE(eng_load(first.c_str(), 4, order.data()), ENG_LOAD_WIDE_OVERLAP);
        // In the first round the list is empty; later it holds the names of the preceding
        // three-camera rig. GL may hand out a deleted name again, so the check relies on the new
        // rig taking its texture names before the old ones are deleted.
        for (GLuint name : released)
            EXPECT_FALSE(glIsTexture(name)) << "texture " << name << " of an earlier rig is still alive";
        released.clear();
        for (int i = 0; i < cameraCount; ++i)
            released.push_back(cameras[i].remapTexture);
        ASSERT_LE(eng_load(second.c_str(), 3, order.data()), ENG_LOAD_WIDE_OVERLAP);
        for (GLuint name : released)
            EXPECT_FALSE(glIsTexture(name)) << "texture " << name << " of an earlier rig is still alive";
        released.clear();
        for (int i = 0; i < cameraCount; ++i)
            released.push_back(cameras[i].remapTexture);
    }
    // The last rig has no successor to replace it, so it goes only here. TearDown calls releaseRig
    // once more, which therefore has to accept a rig already released.
    releaseRig();
    for (GLuint name : released)
        EXPECT_FALSE(glIsTexture(name)) << "texture " << name << " survives the release";
}

// An absurd yaw is a malformed project, answered at once rather than after stepping it into a turn.
TEST_F(LayoutLoad, AbsurdYawsAreMalformed)
{
    std::vector<Image> images = ringOf(2);
    images[0].yaw = 1e300;
    std::vector<int32_t> order(2, kUntouched);
    // The code is the same one that a missing file or a wrong number of images gives, so a caller
    // can't tell these cases apart by the result.
    EXPECT_EQ(eng_load(write("absurd.pto", ptoText(images)).c_str(), 2, order.data()), ENG_LOAD_COUNT_MISMATCH);
    EXPECT_EQ(order[0], kUntouched);
}

TEST_F(LayoutLoad, NullOrderArrayIsNotWritten)
{
    // A caller may pass null when it doesn't need the order; the rig is loaded all the same, as
    // the camera count shows.
    EXPECT_LE(eng_load(write("noorder.pto", ptoText(ringOf(2))).c_str(), 2, nullptr), ENG_LOAD_WIDE_OVERLAP);
    EXPECT_EQ(cameraCount, 2);
}

}  // namespace
}  // namespace orvalis
