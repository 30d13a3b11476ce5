// The store's scrambling is a rotation of each entry's bit string; checked against a direct
// bit-by-bit rotation, and the store against the plain texts in src/render/shaders/.
#include "render/shader_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orvalis {
namespace {

using Bytes = std::vector<unsigned char>;

// Rotates the bit string (first byte first, most significant bit first) left by count bits.
Bytes rotateLeftOracle(const Bytes &bytes, int count)
{
    // For empty input bits is 0 and the loop never runs, so the modulo below never divides by
    // zero.
    const size_t bits = bytes.size() * 8;
    Bytes out(bytes.size(), 0);
    for (size_t i = 0; i < bits; ++i) {
        // Output bit i comes from input bit i + count, wrapping at the end of the whole string and
        // not of its byte. With 0x80 0x01 and a count of 3, input bit 15 lands on output bit 12
        // and input bit 0 on bit 13, giving 0x00 0x0C.
        const size_t from = (i + static_cast<size_t>(count)) % bits;
        const int bit = (bytes[from / 8] >> (7 - from % 8)) & 1;
        out[i / 8] = static_cast<unsigned char>(out[i / 8] | (bit << (7 - i % 8)));
    }
    return out;
}

// The name becomes the suffix of the generated test's name, so it must be unique and hold only
// letters, digits and underscores.
struct RotationCase {
    const char *name;
    Bytes bytes;
};

class Rotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(Rotation, LeftMatchesBitStringAndRightUndoesIt)
{
    // Counts 1 to 7 are the range the store's own rotation is held to further down. Undoing the
    // rotation in the same buffer also shows that no bit is lost.
    for (int count = 1; count <= 7; ++count) {
        Bytes scrambled = GetParam().bytes;
        rotateBitsLeft(scrambled.data(), scrambled.size(), count);
        EXPECT_EQ(scrambled, rotateLeftOracle(GetParam().bytes, count)) << "R = " << count;
        rotateBitsRight(scrambled.data(), scrambled.size(), count);
        EXPECT_EQ(scrambled, GetParam().bytes) << "R = " << count;
    }
}

// The cases with set bits at only one end make bits cross from the first byte to the last, or from
// one byte to its neighbour, where a wrong carry would show.
INSTANTIATE_TEST_SUITE_P(
    Entries, Rotation,
    ::testing::Values(RotationCase{"one_byte", {0xA5}}, RotationCase{"top_bits_set", {0xE0, 0x00, 0x00}},
                      RotationCase{"bottom_bits_set", {0x00, 0x00, 0x07}},
                      RotationCase{"all_set", {0xFF, 0xFF, 0xFF, 0xFF}},
                      RotationCase{"text", {'v', 'o', 'i', 'd', ' ', 'm', 'a', 'i', 'n', '\t', '{'}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Rotation, PinnedValues)
{
    Bytes b = {0x80, 0x01};  // 1000 0000 0000 0001
    rotateBitsLeft(b.data(), b.size(), 3);
    EXPECT_EQ(b, (Bytes{0x00, 0x0C}));
    // 1000 0001 turned right by one: the lowest bit wraps to the top of the same byte, giving 1100
    // 0000.
    Bytes one = {0x81};
    rotateBitsRight(one.data(), one.size(), 1);
    EXPECT_EQ(one, (Bytes{0xC0}));
    Bytes empty;
    rotateBitsLeft(empty.data(), 0, 3);  // nothing to touch, nothing read
}

// Returns an empty string when the file can't be opened, which the caller must check. Trailing
// line breaks are stripped because the store's entries end without one, and their lengths are
// compared exactly.
std::string readShaderFile(const std::string &name)
{
    std::ifstream in(std::string(ORVALIS_SOURCE_DIR) + "/src/render/shaders/" + name + ".glsl", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

TEST(ShaderStore, HoldsTheShaderFilesOnlyInScrambledForm)
{
    // Must follow the order of ShaderStoreEntry, since the loops cast the index of a name to that
    // enum.
    const char *names[kShaderStoreEntryCount] = {"engine_vertex", "outer_band_0", "outer_band_1", "outer_band_2",
                                                 "outer_band_3",  "outer_band_4", "inner_band_0", "inner_band_1",
                                                 "inner_band_2",  "inner_band_3", "inner_band_4", "solo"};
    EXPECT_GE(shaderStoreRotation, 1);
    EXPECT_LE(shaderStoreRotation, 7);
    // A copy of every byte, terminators included, so the comparison at the end also notices a
    // change outside the entries' texts.
    const Bytes before(shaderStoreBytes, shaderStoreBytes + shaderStoreSize);
    for (int e = 0; e < kShaderStoreEntryCount; ++e) {
        const std::string plain = readShaderFile(names[e]);
        ASSERT_FALSE(plain.empty()) << names[e];
        EXPECT_EQ(shaderStoreLengths[e], plain.size()) << names[e];
        // The byte after each entry is zero even while the store is scrambled, so reading the
        // entry as a C string ends there at the latest.
        EXPECT_EQ(shaderStoreBytes[shaderStoreOffsets[e] + shaderStoreLengths[e]], 0) << names[e];
        EXPECT_EQ(std::string(shaderStoreEntry(static_cast<ShaderStoreEntry>(e))).find("main"), std::string::npos)
            << names[e] << " lies in the library as readable text";
    }
    // The store is shared by the whole process. From here to rescrambleSources the checks are
    // EXPECT and not ASSERT, because an early return would leave it readable for the tests that
    // follow.
    unscrambleSources();
    for (int e = 0; e < kShaderStoreEntryCount; ++e)
        EXPECT_EQ(std::string(shaderStoreEntry(static_cast<ShaderStoreEntry>(e))), readShaderFile(names[e]))
            << names[e];
    rescrambleSources();
    EXPECT_EQ(Bytes(shaderStoreBytes, shaderStoreBytes + shaderStoreSize), before);
}

}  // namespace
}  // namespace orvalis
