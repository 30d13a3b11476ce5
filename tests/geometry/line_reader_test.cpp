#include "geometry/line_reader.h"
#include "geometry/project_values.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orvalis {
namespace {

struct Line {
    std::string text;
    bool ended;  // a line feed ended it
};

// Every line readProjectLine gives for the bytes, the last one being the read that met the end.
std::vector<Line> readAll(const std::string &bytes)
{
    std::FILE *file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    std::vector<Line> lines;
    char buffer[kLineBufferSize];
    for (;;) {
        const bool ended = readProjectLine(file, buffer);
        lines.push_back({buffer, ended});
        if (!ended)
            break;
    }
    std::fclose(file);
    return lines;
}

struct LineCase {
    const char *name;
    std::string bytes;
    std::vector<Line> expected;
};

class ReadProjectLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadProjectLineTest, GivesTheLinesOfTheFile)
{
    const std::vector<Line> lines = readAll(GetParam().bytes);
    ASSERT_EQ(lines.size(), GetParam().expected.size());
    for (size_t k = 0; k < lines.size(); ++k) {
        EXPECT_EQ(lines[k].text, GetParam().expected[k].text) << "line " << k;
        EXPECT_EQ(lines[k].ended, GetParam().expected[k].ended) << "line " << k;
    }
}

const std::string kFull(kLineMaxLength, 'a');

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadProjectLineTest,
    ::testing::Values(
        LineCase{"Empty", "", {{"", false}}},
        LineCase{"TwoLines", "one\ntwo\n", {{"one", true}, {"two", true}, {"", false}}},
        LineCase{"LastLineWithoutLineFeed", "one\ntwo", {{"one", true}, {"two", false}}},
        LineCase{"CrLf", "one\r\ntwo\r\n", {{"one", true}, {"two", true}, {"", false}}},
        LineCase{"LoneCarriageReturnKept", "a\rb\r\r\n", {{"a\rb\r", true}, {"", false}}},
        LineCase{"ExactlyFullLineReadWhole", kFull + "\nnext\n", {{kFull, true}, {"next", true}, {"", false}}},
        LineCase{"FullLineWithCrLf", kFull + "\r\n", {{kFull, true}, {"", false}}},
        LineCase{"OverLongLineKeepsLastPiece", kFull + "tail\nnext\n", {{"tail", true}, {"next", true}, {"", false}}},
        LineCase{"TwiceOverLong", kFull + kFull + "xy\n", {{"xy", true}, {"", false}}},
        LineCase{"OverLongAtEnd", kFull + "bc", {{"bc", false}}},
        LineCase{"FullLineAtEnd", kFull, {{kFull, false}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReadProjectLineTest, NullFileReadsAsEmpty)
{
    char buffer[kLineBufferSize] = "junk";
    EXPECT_FALSE(readProjectLine(nullptr, buffer));
    EXPECT_STREQ(buffer, "");
}

struct NumberCase {
    const char *text;
    NumberScan scan;
    double value;
    size_t used;  // characters taken
};

class ScanDecimalTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ScanDecimalTest, ReadsPlainDecimalsOnly)
{
    const NumberCase &c = GetParam();
    double value = -1.0;
    const char *end = nullptr;
    EXPECT_EQ(scanDecimal(c.text, &value, &end), c.scan);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
}

INSTANTIATE_TEST_SUITE_P(Numbers, ScanDecimalTest,
                         ::testing::Values(NumberCase{"42", NumberScan::Read, 42.0, 2},
                                           NumberCase{"  -1.5e2x", NumberScan::Read, -150.0, 8},
                                           NumberCase{"+.25,", NumberScan::Read, 0.25, 4},
                                           NumberCase{"7.", NumberScan::Read, 7.0, 2},
                                           NumberCase{"2e", NumberScan::Read, 2.0, 1},
                                           NumberCase{"3E+1 ", NumberScan::Read, 30.0, 4},
                                           NumberCase{"=0", NumberScan::NoNumber, 0.0, 0},
                                           NumberCase{"", NumberScan::NoNumber, 0.0, 0},
                                           NumberCase{"-.", NumberScan::NoNumber, 0.0, 0},
                                           NumberCase{"inf", NumberScan::NoNumber, 0.0, 0},
                                           NumberCase{"nan", NumberScan::NoNumber, 0.0, 0},
                                           NumberCase{"0x10", NumberScan::Read, 0.0, 1},
                                           NumberCase{"1e999", NumberScan::OutOfRange, 0.0, 0}));

TEST(ScanIntegerTest, ReadsSignAndDigitsOnly)
{
    int32_t value = -1;
    EXPECT_EQ(scanInteger("3.7", &value), NumberScan::Read);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(scanInteger(" -12", &value), NumberScan::Read);
    EXPECT_EQ(value, -12);
    EXPECT_EQ(scanInteger("+5", &value), NumberScan::Read);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(scanInteger("x", &value), NumberScan::NoNumber);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(scanInteger("99999999999", &value), NumberScan::OutOfRange);
}

TEST(FindKeyValueTest, TakesTheFirstSpaceFollowedByTheKey)
{
    const char *line = "o f2 y-1 Ra0 r5 v=0";
    EXPECT_STREQ(findKeyValue(line, 'y'), "-1 Ra0 r5 v=0");
    EXPECT_STREQ(findKeyValue(line, 'r'), "5 v=0");  // keys are case-sensitive: " Ra" is not " r"
    EXPECT_STREQ(findKeyValue(line, 'v'), "=0");
    EXPECT_EQ(findKeyValue(line, 'o'), nullptr);  // no space before the line's first letter
    EXPECT_EQ(findKeyValue(line, 'a'), nullptr);
}

}  // namespace
}  // namespace orvalis
