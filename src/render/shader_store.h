#pragma once
// The shader store: the engine vertex shader and the eleven store fragment shaders, kept
// scrambled in module data (generated from src/render/shaders/ at build time). Each entry is its
// text rotated left by shaderStoreRotation bits as one bit string, followed by one zero byte that
// is not rotated. The entries are plain text only between unscrambleSources and
// rescrambleSources, and are rotated in place, never copied.

#include <cstddef>

namespace orvalis {

enum ShaderStoreEntry {
    kStoreEngineVertex = 0,
    kStoreOuterBand0 = 1,  // outer band strips 0..4 follow one another
    kStoreInnerBand0 = 6,  // inner band strips 0..4 likewise
    kStoreSolo = 11,
    kShaderStoreEntryCount = 12
};
constexpr int kBandStripCount = 5;

// Defined in the generated shader_store_data.cpp.
extern const int shaderStoreRotation;  // R, 1..7
extern unsigned char shaderStoreBytes[];
extern const size_t shaderStoreSize;  // all entries with their terminating zeros
extern const size_t shaderStoreOffsets[kShaderStoreEntryCount];
extern const size_t shaderStoreLengths[kShaderStoreEntryCount];  // without the terminating zero

// Rotate the bit string of bytes[0..length-1] right (unscramble) or left (scramble) by count
// bits (1..7), in place; a zero length is left alone.
void rotateBitsRight(unsigned char *bytes, size_t length, int count);
void rotateBitsLeft(unsigned char *bytes, size_t length, int count);

// Turn every store entry into plain text, or back into its scrambled form.
void unscrambleSources();
void rescrambleSources();

// The entry's bytes, zero-terminated: readable text only while the store is unscrambled.
const char *shaderStoreEntry(ShaderStoreEntry entry);

}  // namespace orvalis
