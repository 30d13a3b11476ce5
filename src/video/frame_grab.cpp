// getRawImageFromVideoAtTime: one frame of a video file as a new RGB texture, outside the
// decoder table. The reader's RGB32 is bottom-up, so the texture's row 0 is the picture's bottom row.

#include "OrvalisEngine.h"
#include "misc/engine_log.h"
#include "render/pixel_store.h"
#include "video/media/source_reader.h"
#include "video/media/time_units.h"
#include "video/media/utf.h"

#include <GL/glew.h>

#include <cstring>
#include <vector>

using namespace orvalis::media;

namespace {

// Reads without a sample in a row before the grab gives up; the reader gives samples or the end.
constexpr int maxEmptyReads = 1000;

// Sets RGB32 on the first video stream and returns its frame size, or 0 x 0 when a step fails.
void requestRgb32(SourceReader *reader, uint32_t *width, uint32_t *height)
{
    *width = 0;
    *height = 0;
    ComPtr<MediaType> type;
    ComPtr<MediaType> current;
    HRESULT status = MFCreateMediaType(type.ReleaseAndGetAddressOf());
    if (SUCCEEDED(status))
        status = type->SetFormat(Key::MajorType, Format::Video);
    if (SUCCEEDED(status))
        status = type->SetFormat(Key::Subtype, Format::Rgb32);
    if (SUCCEEDED(status))
        status = reader->setCurrentType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, type.Get());
    if (SUCCEEDED(status))
        status = reader->selectStream(MF_SOURCE_READER_FIRST_VIDEO_STREAM, true);
    if (SUCCEEDED(status))
        status = reader->currentType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, current.ReleaseAndGetAddressOf());
    if (SUCCEEDED(status) && FAILED(MFGetAttributeSize(current.Get(), Key::FrameSize, width, height))) {
        *width = 0;
        *height = 0;
    }
}

// The first sample from the reader's position, or null on a failed read or the end of the stream.
ComPtr<Sample> readFirstSample(SourceReader *reader)
{
    for (int attempt = 0; attempt < maxEmptyReads; ++attempt) {
        uint32_t flags = 0;
        ComPtr<Sample> sample;
        HRESULT status = reader->readSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, &flags, nullptr,
                                            sample.ReleaseAndGetAddressOf());
        if (FAILED(status) || (flags & MF_SOURCE_READERF_ENDOFSTREAM))
            return nullptr;
        if (sample)
            return sample;
    }
    return nullptr;
}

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

    SourceReaderPtr reader;
    if (HRESULT status = openSourceReader(path, {}, &reader); FAILED(status)) {
        orvalis::logMessage(ENG_LOG_ERROR, "Error opening input file: %s %x", utf16ToUtf8Lossy(path).c_str(),
                            static_cast<unsigned>(status));
        return 0;
    }

    uint32_t frameWidth = 0, frameHeight = 0;
    requestRgb32(reader.get(), &frameWidth, &frameHeight);

    reader->seek(secondsToHundredNs(t));

    ComPtr<Sample> sample = readFirstSample(reader.get());
    if (!sample)
        return 0;
    ComPtr<MediaBuffer> buffer;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    if (FAILED(bufferOf(sample.Get(), &buffer)) ||
        FAILED(buffer->Lock(&data, nullptr, &length)))
        return 0;
    if (static_cast<uint64_t>(length) != static_cast<uint64_t>(frameWidth) * frameHeight * 4) {
        orvalis::logMessage(ENG_LOG_ERROR, "What the hell bro, something is inaccurate");
    }
    GLuint texture = makeTexture(data, length, frameWidth, frameHeight);
    if (width)
        *width = static_cast<int32_t>(frameWidth);
    buffer->Unlock();
    return texture;
}
