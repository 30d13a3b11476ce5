// The three shader texts compiled as they stand must match their published form byte for byte:
// each is a sequence of pieces, every piece preceded by a number of tab characters.
#include "render/shader_store.h"
#include "render/shader_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvalis {
namespace {

// One run of text and the tabs in front of it; the text itself holds no line break.
struct Piece {
    int tabs;
    const char *text;
};

// Nothing but the tabs separates the pieces, so {0, "a"}, {1, "b"} gives "a\tb" on a single line.
std::string assemble(const std::vector<Piece> &pieces)
{
    std::string text;
    for (const Piece &p : pieces)
        text += std::string(static_cast<size_t>(p.tabs), '\t') + p.text;
    return text;
}

// The double spaces after "=" and the bare "257." are part of the expected bytes and must not be
// tidied. The lookup joins two 8-bit channels into one 16-bit coordinate: with bytes 128 in a and
// 0 in b, (256 * 128/255 + 0) / 257 is 32768/65535, about 0.50001.
const std::vector<Piece> kRemapPieces = {
    {0, "varying vec2 uv;"},
    {1, "uniform sampler2D tex0,tex1,tex2;"},
    {1, "uniform float w,h;"},
    {1, "void main (void)"},
    {1, "{"},
    {2, "vec4 X = texture2D(tex1,uv);"},
    {2, "vec2 st = vec2((256.0*X.a+X.b)/257.,(256.0*X.g+X.r)/257.);"},
    {2, "vec4 t0 =  texture2D(tex0,st);"},
    {2, "vec4 t1 =  texture2D(tex2,st);"},
    {2, "float r = 1.164 * (t0.r - 0.062745098) + 1.596 * (t1.g - 0.501960784);"},
    {2, "float g = 1.164 * (t0.r - 0.062745098) - 0.813 * (t1.g - 0.501960784) - 0.391 * (t1.r - 0.501960784);"},
    {2, "float b = 1.164 * (t0.r - 0.062745098) + 2.018 * (t1.r - 0.501960784);"},
    {2, "gl_FragColor = vec4(r,g,b,1.0);"},
    {1, "}"},
};

// The same colour conversion as the remap text, but both planes are sampled at uv directly,
// without a lookup texture. 0.062745098 is 16/255 and 0.501960784 is 128/255, the offsets of
// limited-range luma and of chroma.
const std::vector<Piece> kPreviewPieces = {
    {0, "varying vec2 uv;"},
    {1, "uniform sampler2D tex0,tex1;"},
    {1, "void main (void)"},
    {1, "{"},
    {2, "vec4 t0 =  texture2D(tex0,uv);"},
    {2, "vec4 t1 =  texture2D(tex1,uv);"},
    {2, "float r = 1.164 * (t0.r - 0.062745098) + 1.596 * (t1.g - 0.501960784);"},
    {2, "float g = 1.164 * (t0.r - 0.062745098) - 0.813 * (t1.g - 0.501960784) - 0.391 * (t1.r - 0.501960784);"},
    {2, "float b = 1.164 * (t0.r - 0.062745098) + 2.018 * (t1.r - 0.501960784);"},
    {2, "gl_FragColor = vec4(r,g,b,1.0);"},
    {1, "}"},
};

// Unlike the two fragment texts, this one starts with a tab. Taking vin.xyw puts w in third place,
// so the third column of mm acts as a translation of uv.
const std::vector<Piece> kVertexPieces = {
    {1, "attribute vec4 vin;"}, {1, "varying vec2 uv;"}, {1, "uniform mat4 m;"},
    {1, "uniform mat3 mm;"},    {1, "void main(void)"},  {1, "{"},
    {2, "uv = (mm * vin.xyw).xy;"}, {2, "gl_Position = m*vin;"}, {1, "}"},
};

TEST(ShaderTexts, MatchTheirPiecesByteForByte)
{
    EXPECT_EQ(std::string(remapFragmentText), assemble(kRemapPieces));
    EXPECT_EQ(std::string(previewFragmentText), assemble(kPreviewPieces));
    EXPECT_EQ(std::string(vertexText), assemble(kVertexPieces));
}

// Compares the stored entry with the same pieces as vertexText above, so the two copies of the
// vertex shader can't drift apart.
TEST(ShaderTexts, StoreVertexEntryIsTheVertexText)
{
    // The entry is copied into a std::string while the store is readable, and the check waits
    // until the store is scrambled again, so a mismatch can't leave it open.
    unscrambleSources();
    const std::string entry = shaderStoreEntry(kStoreEngineVertex);
    rescrambleSources();
    EXPECT_EQ(entry, assemble(kVertexPieces));
}

}  // namespace
}  // namespace orvalis
