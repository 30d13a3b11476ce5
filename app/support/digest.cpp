/*
 * Wraps FFmpeg's hash context in an object that frees it, and uses it to fingerprint files. A
 * digest is built by any number of add calls and closed by one hex call. fileFingerprint feeds it
 * the file's size first, then the content it samples.
 */
#include "support/digest.h"

#include "support/command_line.h"

extern "C" {
#include <libavutil/hash.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalis::app {

Sha256::Sha256()
{
    if (av_hash_alloc(&context_, "SHA256") < 0 || !context_)
        throw CommandError("out of memory");
    // Allocation alone does not start a digest; this has to come before the first update.
    av_hash_init(context_);
}

Sha256::~Sha256() { av_hash_freep(&context_); }

void Sha256::add(const void *data, size_t size)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    // av_hash_update takes its length as an int on older FFmpegs.
    while (size > 0) {
        // 1 GiB fits an int: 2.5 GiB goes in as two full pieces and a half one.
        const size_t piece = std::min<size_t>(size, 1 << 30);
        av_hash_update(context_, bytes, piece);
        bytes += piece;
        size -= piece;
    }
}

void Sha256::add(int64_t value)
{
    uint8_t bytes[8];
    // Shifting fixes the byte order whatever the machine's own: 258 becomes 2, 1 and six zeros.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    add(bytes, sizeof bytes);
}

std::string Sha256::hex()
{
    // Two digits for each of the 32 bytes, and the closing null.
    char text[2 * 32 + 1] = {};
    av_hash_final_hex(context_, reinterpret_cast<uint8_t *>(text), sizeof text);
    return text;
}

std::string fileFingerprint(const std::string &path)
{
    // Opened without waiting and held to regular files: a named pipe would block here until
    // something writes to it, and its content, once read, would be gone for the stitch.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw CommandError(path + ": " + std::strerror(errno));
    // Once fdopen succeeds the FILE owns the descriptor and fclose closes both; when it fails, the
    // descriptor is still ours to close.
    std::unique_ptr<FILE, int (*)(FILE *)> file(fdopen(fd, "rb"), &std::fclose);
    if (!file) {
        // Kept before close, which may change errno.
        const std::string why = std::strerror(errno);
        close(fd);
        throw CommandError(path + ": " + why);
    }
    struct stat status {};
    // Asks the open descriptor, not the path, so the file checked is the file read.
    if (fstat(fd, &status) != 0)
        throw CommandError(path + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        throw CommandError(path + ": not a regular file (a farm plan names files every node can read again)");
    constexpr long kPiece = 1 << 20;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        throw CommandError(path + ": " + std::strerror(errno));
    const long size = std::ftell(file.get());
    if (size < 0)
        throw CommandError(path + ": " + std::strerror(errno));
    Sha256 digest;
    digest.add(static_cast<int64_t>(size));
    std::vector<char> buffer;
    // A short read counts as a failure, so a file that shrinks meanwhile gives no fingerprint. An
    // empty file passes, with zero bytes asked for and read.
    auto addFrom = [&](long at, long length) {
        buffer.resize(static_cast<size_t>(length));
        if (std::fseek(file.get(), at, SEEK_SET) != 0 ||
            std::fread(buffer.data(), 1, static_cast<size_t>(length), file.get()) != static_cast<size_t>(length))
            throw CommandError("cannot read " + path);
        digest.add(buffer.data(), static_cast<size_t>(length));
    };
    // Up to 2 MiB the two ends would meet or overlap, so the file is read whole. Of 3 MiB, the
    // first and the third are read.
    if (size <= 2 * kPiece) {
        addFrom(0, size);
    } else {
        addFrom(0, kPiece);
        addFrom(size - kPiece, kPiece);
    }
    return digest.hex();
}

}  // namespace orvalis::app
