/*
 * Checks the library's small sample functions by exact results, including NaN passing through a
 * division and the exception for a zero divisor. A GL fixture compares the vendor string's length
 * with what the library reports.
 */
#include "OrvalisEngine.h"
#include "gl_test.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

TEST(Samples, Arithmetic)
{
    EXPECT_EQ(Add(1.5, 2.25), 3.75);
    EXPECT_EQ(Subtract(1.5, 2.25), -0.75);
    EXPECT_EQ(Multiply(1.5, -2.0), -3.0);
    EXPECT_EQ(Divide(1.0, 4.0), 0.25);
    EXPECT_TRUE(std::isnan(Divide(1.0, std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(MyFunction(), 0);
    testDll();
}

TEST(Samples, DivideByEitherZeroThrows)
{
    // Negative zero compares equal to zero, so both signs must throw.
    for (double zero : {0.0, -0.0}) {
        try {
            Divide(1.0, zero);
            FAIL() << "no exception for b = " << zero;
        } catch (const std::invalid_argument &error) {
            EXPECT_STREQ(error.what(), "b cannot be zero!");
        }
    }
}

class GpuProbe : public orvalis::test::GlTest {};

TEST_F(GpuProbe, WritesVendorLength)
{
    const char *vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
    ASSERT_NE(vendor, nullptr);
    // No string has length -1, so a call that writes nothing fails the comparison.
    int32_t length = -1;
    getGPU(&length);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(vendor)));
}

}  // namespace
