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
    LineRead read;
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
        const LineRead read = readProjectLine(file, buffer);
        lines.push_back({buffer, read});
        if (read == LineRead::End || std::feof(file))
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
        EXPECT_EQ(lines[k].read, GetParam().expected[k].read) << "line " << k;
    }
}

const std::string kFull(kLineMaxLength, 'a');

constexpr LineRead L = LineRead::Line, E = LineRead::End;

// A refused line is read to its end and stands for one line: what follows it is read as the
// file has it, never a piece of the refused line.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadProjectLineTest,
    ::testing::Values(
        LineCase{"Empty", "", {{"", E}}},
        LineCase{"TwoLines", "one\ntwo\n", {{"one", L}, {"two", L}, {"", E}}},
        LineCase{"LastLineWithoutLineFeed", "one\ntwo", {{"one", L}, {"two", E}}},
        LineCase{"CrLf", "one\r\ntwo\r\n", {{"one", L}, {"two", L}, {"", E}}},
        LineCase{"LoneCarriageReturnKept", "a\rb\r\r\n", {{"a\rb\r", L}, {"", E}}},
        LineCase{"ExactlyFullLineReadWhole", kFull + "\nnext\n", {{kFull, L}, {"next", L}, {"", E}}},
        LineCase{"FullLineWithCrLf", kFull + "\r\n", {{kFull, L}, {"", E}}},
        LineCase{"OverLongLineRefusedWhole", kFull + "tail\nnext\n", {{"", LineRead::TooLong}, {"next", L}, {"", E}}},
        LineCase{"TwiceOverLong", kFull + kFull + "xy\n", {{"", LineRead::TooLong}, {"", E}}},
        LineCase{"OverLongAtEnd", kFull + "bc", {{"", LineRead::TooLong}}},
        LineCase{"FullLineAtEnd", kFull, {{kFull, E}}},
        LineCase{"NulInsideLine", std::string("o y-1\0" "2 p0\nnext\n", 16), {{"", LineRead::Nul}, {"next", L}, {"", E}}},
        LineCase{"NulInLastLine", std::string("a\nb\0", 4), {{"a", L}, {"", LineRead::Nul}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReadProjectLineTest, NullFileReadsAsEmpty)
{
    char buffer[kLineBufferSize] = "junk";
    EXPECT_EQ(readProjectLine(nullptr, buffer), LineRead::End);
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
                                           NumberCase{"  -1.5e2 p0", NumberScan::Read, -150.0, 8},
                                           NumberCase{"+.25,", NumberScan::Read, 0.25, 4},
                                           NumberCase{"7.", NumberScan::Read, 7.0, 2},
                                           NumberCase{"3E+1 ", NumberScan::Read, 30.0, 4},
                                           NumberCase{"1e-400", NumberScan::OutOfRange, 0.0, 0},
                                           NumberCase{"=0", NumberScan::NoNumber, 0.0, 0},
                                           NumberCase{"", NumberScan::NoNumber, 0.0, 0},
                                           NumberCase{" p0", NumberScan::NoNumber, 0.0, 0},
                                           NumberCase{"-1.5e2x", NumberScan::NotPlain, 0.0, 0},
                                           NumberCase{"2e", NumberScan::NotPlain, 0.0, 0},
                                           NumberCase{"-.", NumberScan::NotPlain, 0.0, 0},
                                           NumberCase{"inf", NumberScan::NotPlain, 0.0, 0},
                                           NumberCase{"-Infinity", NumberScan::NotPlain, 0.0, 0},
                                           NumberCase{" INF", NumberScan::NotPlain, 0.0, 0},
                                           NumberCase{"nan", NumberScan::NotPlain, 0.0, 0},
                                           NumberCase{"NaN(1)", NumberScan::NotPlain, 0.0, 0},
                                           NumberCase{"0x10", NumberScan::NotPlain, 0.0, 0},
                                           NumberCase{"0X1p4", NumberScan::NotPlain, 0.0, 0},
                                           NumberCase{"12abc", NumberScan::NotPlain, 0.0, 0},
                                           NumberCase{"abc", NumberScan::NotPlain, 0.0, 0},
                                           NumberCase{"1e999", NumberScan::OutOfRange, 0.0, 0}));

TEST(ScanIntegerTest, ReadsSignAndDigitsOnly)
{
    int32_t value = -1;
    EXPECT_EQ(scanInteger("3.7", &value), NumberScan::NotPlain);
    EXPECT_EQ(scanInteger("0x3", &value), NumberScan::NotPlain);
    EXPECT_EQ(scanInteger(" -12", &value), NumberScan::Read);
    EXPECT_EQ(value, -12);
    EXPECT_EQ(scanInteger("+5", &value), NumberScan::Read);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(scanInteger(" x", &value), NumberScan::NoNumber);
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
