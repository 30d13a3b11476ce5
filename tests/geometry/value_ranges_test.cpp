// Values that parse but make no sense for a camera are a malformed project (result 2), in both
// readers and whether the value is written on the image or taken from elsewhere (a pto link, the
// pts default lens); the previous rig stays loaded. The bounds themselves still load.

#include "project_file_fixture.h"

#include "OrvalisEngine.h"
#include "geometry/project_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvalis::test {
namespace {

struct RangeCase {
    const char *name;
    std::string keys;  // keys added to (and overriding) a plain image's, in both kinds' syntax
    int32_t result;
};

// A plain full-frame image, with extra keys put first so that they are the ones found.
std::string ptoImage(const std::string &keys) { return "i " + keys + " w4000 h3000 f3 v180 r0 p0 y0 a0 b0 c0 d0 e0\n"; }

std::string ptsImage(const std::string &keys, const std::string &size = "4000 3000")
{
    return "#-imgfile " + size + " \"a.jpg\"\no " + keys + " f2 y0 r0 p0 v180 a0 b0 c0 d0 e0\n";
}

const std::vector<RangeCase> kLensCases = {
    {"YawAtTheBound", "y-720", 0},
    {"YawBeyond", "y720.5", 2},
    {"YawAstronomic", "y1e300", 2},
    {"RollBeyond", "r-1000", 2},
    {"RollAstronomic", "r3e200", 2},
    {"FieldOfViewOfRealDualFisheye", "v410.4", 0},
    {"FieldOfViewAtTheTop", "v720", 0},
    {"FieldOfViewBeyond", "v721", 2},
    {"FieldOfViewBelowOneDegree", "v0.5", 2},
    {"FieldOfViewTiny", "v1e-300", 2},
    {"DistortionAtTheBound", "a-10 b10 c10", 0},
    {"DistortionABeyond", "a10.01", 2},
    {"DistortionBAstronomic", "b1e300", 2},
    {"DistortionCAstronomic", "c-1e300", 2},
    {"ShiftOfAQuarterImage", "d-1000 e750", 0},
    {"ShiftOfTheImageWidth", "d4000", 0},
    {"ShiftBeyondTheImageWidth", "d4001", 2},
    {"ShiftBeyondTheImageHeight", "e-3001", 2},
    {"ShiftAstronomic", "e1e300", 2},
};

class ValueRangeTest : public ProjectFileTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ValueRangeTest, PtoImageLine)
{
    const RangeCase &c = GetParam();
    EXPECT_EQ(readPtoProject(writeProject("p.pto", ptoImage(c.keys)).c_str(), 1), c.result);
    expectRigStateAfter(c.result, 1);
}

TEST_P(ValueRangeTest, PtsLensLine)
{
    const RangeCase &c = GetParam();
    EXPECT_EQ(readPtsProject(writeProject("p.pts", ptsImage(c.keys)).c_str(), 1), c.result);
    expectRigStateAfter(c.result, 1);
}

// eng_load gives the same answer, and a rejected project leaves the previous rig.
TEST_P(ValueRangeTest, EngLoad)
{
    const RangeCase &c = GetParam();
    std::vector<int32_t> order(1, -7);
    EXPECT_EQ(eng_load(writeProject("p.pto", ptoImage(c.keys)).c_str(), 1, order.data()), c.result);
    EXPECT_EQ(order[0], c.result == 0 ? 0 : -7);
    expectRigStateAfter(c.result, 1);
}

INSTANTIATE_TEST_SUITE_P(Values, ValueRangeTest, ::testing::ValuesIn(kLensCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct SizeCase {
    const char *name;
    std::string width, height;
    int32_t result;
};

class ImageSizeRangeTest : public ProjectFileTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ImageSizeRangeTest, BothKinds)
{
    const SizeCase &c = GetParam();
    const std::string pto = "i w" + c.width + " h" + c.height + " f3 v180\n";
    EXPECT_EQ(readPtoProject(writeProject("p.pto", pto).c_str(), 1), c.result);
    expectRigStateAfter(c.result, 1);
    EXPECT_EQ(readPtsProject(writeProject("p.pts", ptsImage("", c.width + " " + c.height)).c_str(), 1), c.result);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageSizeRangeTest,
                         ::testing::Values(SizeCase{"OnePixel", "1", "1", 0},
                                           SizeCase{"LargestSide", "65536", "32768", 0},
                                           SizeCase{"WidthBeyond", "65537", "3000", 2},
                                           SizeCase{"HeightBeyond32Bits", "4000", "5000000000", 2},
                                           SizeCase{"BelowOnePixel", "0.5", "3000", 2},
                                           SizeCase{"Negative", "-4000", "3000", 2}),
                         [](const auto &info) { return std::string(info.param.name); });

struct CropCase {
    const char *name;
    std::string crop;  // C bounds of a 4000 x 6000 circular image
    int32_t result;
};

class CropRangeTest : public ProjectFileTest, public ::testing::WithParamInterface<CropCase> {};

TEST_P(CropRangeTest, PtsCircularImage)
{
    const CropCase &c = GetParam();
    const std::string text = ptsImage("C" + c.crop, "4000 6000");
    EXPECT_EQ(readPtsProject(writeProject("p.pts", text).c_str(), 1), c.result);
    expectRigStateAfter(c.result, 1);
}

// The same crops as the "S" crop of a Panotools image of the same size.
TEST_P(CropRangeTest, PtoImage)
{
    const CropCase &c = GetParam();
    const std::string text = "i w4000 h6000 f2 v180 S" + c.crop + "\n";
    EXPECT_EQ(readPtoProject(writeProject("p.pto", text).c_str(), 1), c.result);
    expectRigStateAfter(c.result, 1);
}

INSTANTIATE_TEST_SUITE_P(Crops, CropRangeTest,
                         ::testing::Values(CropCase{"WiderThanTheImage", "-828,4829,172,5829", 0},
                                           CropCase{"WhollyRightOfTheImage", "4000,8000,0,6000", 2},
                                           CropCase{"WhollyLeftOfTheImage", "-5000,0,0,6000", 2},
                                           CropCase{"WhollyAboveTheImage", "0,4000,-3000,-1", 2},
                                           CropCase{"WhollyBelowTheImage", "0,4000,6000,9000", 2},
                                           CropCase{"AstronomicBound", "0,1e300,0,6000", 2},
                                           CropCase{"WithoutArea", "100,100,0,6000", 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// Values taken from elsewhere are held to the same ranges as values written on the image.
TEST_F(ProjectFileTest, CopiedValuesAreCheckedToo)
{
    const std::string ptsDefault = "#-dummyimage\no w1 h1 v180 a30 b0 c0 d0 e0\n";
    EXPECT_EQ(readPtsProject(writeProject("d.pts", ptsDefault + ptsImage("a=0")).c_str(), 1), 2);
    EXPECT_TRUE(previousRigKept());
    const std::string wide = "i w8000 h3000 f3 v180 d6000\n";
    const std::string narrow = "i w4000 h3000 f3 v180 d=0\n";
    EXPECT_EQ(readPtoProject(writeProject("l.pto", wide + narrow).c_str(), 2), 2);
    EXPECT_TRUE(previousRigKept());
}

}  // namespace
}  // namespace orvalis::test
