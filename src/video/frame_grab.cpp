// getRawImageFromVideoAtTime: one frame of a video file as a new RGB texture, outside the
// decoder table. The reader's RGB32 is bottom-up, so the texture's row 0 is the picture's bottom row.

#include "OrvalisEngine.h"
#include "misc/engine_log.h"
#include "render/pixel_store.h"
#include "video/media/time_units.h"
#include "video/media/utf.h"
#include "video/media/video_reader.h"
#include "video/result_codes.h"

#include <GL/glew.h>

#include <cstring>
#include <vector>

using namespace orvalis::media;

namespace {

GLuint makeTexture(const uint8_t *pixels, uint32_t length, uint32_t width, uint32_t height)
{
    glActiveTexture(GL_TEXTURE0);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const uint64_t needed = static_cast<uint64_t>(width) * height * 4;
    std::vector<uint8_t> padded;
    if (length < needed) {
        // A short buffer is loaded as far as it goes, the rest black, never read past its end.
        padded.assign(needed, 0);
        std::memcpy(padded.data(), pixels, length);
        pixels = padded.data();
    }
    {
        // The host's skips or unpack buffer could move the read.
        const orvalis::DefaultPixelStore unpack(orvalis::DefaultPixelStore::Unpack);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, pixels);
    }
    return texture;
}

}  // namespace

ORVALIS_API uint32_t getRawImageFromVideoAtTime(const char16_t *path, float t, int32_t *width)
{
    glewExperimental = GL_TRUE;
    glewInit();  // under EGL it reports "no GLX display" but has loaded the entry points
    // Without a current context GLEW loads nothing; the texture calls below would then go
    // through null pointers.
    if (!glGetString(GL_VERSION) || !glActiveTexture)
        return 0;

    Result<MediaFile> file = MediaFile::open(path);
    if (!file) {
        orvalis::logMessage(ENG_LOG_ERROR, "Error opening input file: %s %x", utf16ToUtf8Lossy(path).c_str(),
                            static_cast<unsigned>(orvalis::resultCode(file.error())));
        return 0;
    }
    VideoReaderOptions options;
    options.layout = PixelLayout::Rgb32;
    Result<std::unique_ptr<VideoReader>> reader = VideoReader::open(std::move(*file), options);
    if (!reader)
        return 0;
    (*reader)->seek(secondsToHundredNs(t));
    // The first frame from there, none on a failed read or at the end of the stream.
    Result<std::optional<VideoFrame>> frame = (*reader)->read();
    if (!frame || !frame->has_value() || !(*frame)->data())
        return 0;
    const uint32_t frameWidth = static_cast<uint32_t>((*reader)->format().width);
    const uint32_t frameHeight = static_cast<uint32_t>((*reader)->format().height);
    const VideoFrame &picture = **frame;
    if (static_cast<uint64_t>(picture.size()) != static_cast<uint64_t>(frameWidth) * frameHeight * 4) {
        orvalis::logMessage(ENG_LOG_ERROR, "What the hell bro, something is inaccurate");
    }
    GLuint texture = makeTexture(picture.data(), static_cast<uint32_t>(picture.size()), frameWidth, frameHeight);
    if (width)
        *width = static_cast<int32_t>(frameWidth);
    return texture;
}
