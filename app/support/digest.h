#pragma once
// SHA-256 digests (FFmpeg's), in hex: of a file's content for the farm's fingerprints, and of
// data fed piece by piece.

#include <cstddef>
#include <cstdint>
#include <string>

struct AVHashContext;

namespace orvalis::app {

class Sha256 {
public:
    Sha256();  // throws CommandError when out of memory
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void add(const void *data, size_t size);
    void add(const std::string &text) { add(text.data(), text.size()); }
    void add(int64_t value);  // its 8 bytes, little end first
    // The digest of everything added, 64 hex digits; the object is spent.
    std::string hex();

private:
    AVHashContext *context_ = nullptr;
};

// A file's fingerprint: its size and the digest of its first and last MiB (all of a smaller
// file), enough to tell a replaced or edited file without reading hours of footage. Throws
// CommandError when it cannot be read.
std::string fileFingerprint(const std::string &path);

}  // namespace orvalis::app
