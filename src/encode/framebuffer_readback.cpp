/*
 * Runs a ring of two pixel buffers. start issues a read into the slot after the pending ones, and
 * takeOldest maps the slot at oldest_ and copies it out, so frames leave in the order they were
 * started. Each slot remembers its own frame size, which is the size takeOldest's destination must
 * hold even if a later start used another.
 */
#include "encode/framebuffer_readback.h"

#include "render/pixel_store.h"

#include <cstring>

namespace orvalis {
namespace {

// The host's pack buffer binding, put back at the end of a scope.
class PackBinding {
public:
    PackBinding() { glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &host_); }
    ~PackBinding() { glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(host_)); }
    PackBinding(const PackBinding &) = delete;
    PackBinding &operator=(const PackBinding &) = delete;

private:
    GLint host_ = 0;
};

}  // namespace

bool FramebufferReadback::start(uint32_t width, uint32_t height)
{
    if (!glGenBuffers || !glBindBuffer || !glBufferData || !glMapBufferRange || !glUnmapBuffer || count_ == 2)
        return false;
    const uint64_t bytes = static_cast<uint64_t>(width) * height * 4;
    if (bytes == 0 || bytes > 0x7FFFFFFFu)
        return false;
    // With oldest_ 1 and one read pending, (1 + 1) % 2 picks slot 0.
    Slot &slot = slots_[(oldest_ + count_) % 2];
    const DefaultPixelStore pack(DefaultPixelStore::Pack);  // the host's could move the read; its buffer comes back
    // Errors left by the host are not this read's.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!slot.buffer)
        slot.buffer = GlBuffer::create();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer.get());
    if (slot.bytes != bytes) {
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
        // After a failed allocation 0 is stored, so the next start tries to allocate again.
        slot.bytes = glGetError() == GL_NO_ERROR ? static_cast<uint32_t>(bytes) : 0;
    }
    if (slot.bytes == 0) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        return false;
    }
    // With a pack buffer bound, the null pointer is an offset of 0 into that buffer.
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // A failed read still takes its place in the ring, so the failure is reported for the right
    // frame.
    slot.failed = glGetError() != GL_NO_ERROR;
    slot.width = width;
    slot.height = height;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    ++count_;
    return true;
}

bool FramebufferReadback::takeOldest(uint8_t *data)
{
    if (count_ == 0)
        return false;
    Slot &slot = slots_[oldest_];
    // The slot is freed before any check, so a failed or dropped frame cannot block the ring.
    oldest_ = (oldest_ + 1) % 2;
    --count_;
    if (slot.failed || !data)
        return false;
    const PackBinding host;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer.get());
    const size_t bytes = static_cast<size_t>(slot.width) * slot.height * 4;
    const void *mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT);
    if (!mapped)
        return false;
    std::memcpy(data, mapped, bytes);
    // GL_FALSE means the buffer's contents were lost while mapped, so the copy is not usable.
    return glUnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_TRUE;
}

void FramebufferReadback::release()
{
    for (Slot &slot : slots_) {
        slot.buffer.reset();
        // Must go with the buffer: a stale size would make start skip allocating storage for the
        // new one.
        slot.bytes = 0;
    }
    oldest_ = count_ = 0;
}

}  // namespace orvalis
