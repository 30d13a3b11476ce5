#include "inputs/engine_session.h"

#include "support/command_line.h"
#include "support/console.h"
#include "support/text.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdio>

namespace orvalis::app {

void createGlContext(HeadlessGl &gl, bool quiet)
{
    if (!gl.create())
        throw CommandError("cannot make an OpenGL context: " + gl.error());
    if (!quiet)
        printNote("OpenGL: " + gl.description());
}

bool createGlContextFor(RenderPath render, HeadlessGl &gl, bool quiet)
{
    if (render != RenderPath::Cpu) {
        createGlContext(gl, quiet);
        return true;
    }
    if (gl.create()) {
        if (!quiet)
            printNote("OpenGL: " + gl.description());
        return true;
    }
    if (!quiet)
        printNote("note: no OpenGL context (" + gl.error() + "); the CPU render needs none");
    return false;
}

MediaPlatform::MediaPlatform()
{
    int32_t status = startDecoder();
    if (status < 0) {
        char code[16];
        snprintf(code, sizeof code, "%x", static_cast<unsigned>(status));
        // A failed start leaves nothing to stop.
        throw CommandError(std::string("cannot start the media platform (status ") + code + ")");
    }
    // The platform silences FFmpeg for its hosts; --verbose wants its errors.
    if (engineOutputShown())
        av_log_set_level(AV_LOG_ERROR);
}

namespace {

// The engine takes file names as UTF-16 text, so a name that is not UTF-8 cannot reach it
// unchanged; said so here rather than as a file the engine "cannot decode".
std::u16string enginePath(const std::string &path)
{
    if (!isUtf8(path))
        throw CommandError(shownName(path) + ": the file name is not valid UTF-8, and the engine takes names as "
                           "Unicode text, so it cannot be passed on; rename the file (or link it under a UTF-8 name)");
    return toUtf16(path);
}

}  // namespace

DecoderTable::DecoderTable(const std::vector<DecoderOpen> &videos) : DecoderTable(static_cast<int>(videos.size()))
{
    open(videos);
}

DecoderTable::DecoderTable(int slots) { initDecoders(slots); }

void DecoderTable::open(const std::vector<DecoderOpen> &videos)
{
    const int count = static_cast<int>(videos.size());
    for (int i = 0; i < count; ++i) {
        std::u16string wide = enginePath(videos[i].path);
        initDecoderTrack(wide.c_str(), i, videos[i].track, videos[i].upright ? 1 : 0);
        // A slot whose open failed answers its size from the half-built decoder: 0.
        // The table's destructor deletes the decoders (also when the delegating constructor throws).
        if (getVideoWidth(i) <= 0 || getVideoHeight(i) <= 0) {
            throw CommandError(videos[i].path + ": the engine cannot decode this video (video " + std::to_string(i) +
                               ")");
        }
    }
}

Encoder::Encoder(const std::string &path, int width, int height, bool fullRate, int type,
                 const std::string *audioSource, float audioOffset, bool passThrough)
{
    std::u16string widePath = enginePath(path);
    std::u16string wideAudio = audioSource ? enginePath(*audioSource) : std::u16string();
    int32_t result = initEncoder(widePath.c_str(), width, height, fullRate ? 1 : 0, type,
                                 audioSource ? wideAudio.c_str() : nullptr, audioOffset, passThrough);
    if (result != 0) {
        deleteEncoder();
        throw CommandError("the encoder could not be opened for " + std::to_string(width) + "x" +
                           std::to_string(height) + " frames");
    }
}

bool Encoder::finalize() { return finalizeEncode() == 0; }

std::string writeFailureText(const std::string &output, const std::string &what)
{
    const std::string reason = encoderErrorText();
    // The unfinished file is removed by the output's owner as the error unwinds; a stream is
    // already out.
    const bool stream = output == "-";
    const std::string shown = stream ? "standard output" : output;
    const std::string after = stream ? "; the stream is incomplete" : "; the unfinished output was removed";
    if (!reason.empty())
        return "cannot write " + shown + ": " + reason + " (" + what + ")" + after;
    return what + " (" + shown + ")" + after;
}

AudioSyncer::AudioSyncer(const std::vector<std::string> &paths)
{
    std::vector<std::u16string> wide;
    for (const auto &path : paths)
        wide.push_back(enginePath(path));
    std::vector<const char16_t *> pointers;
    for (const auto &path : wide)
        pointers.push_back(path.c_str());
    // The syncer copies the paths, so the strings need not outlive this call.
    zrvAudioSync(pointers.data(), static_cast<uint32_t>(pointers.size()));
}

OutputTexture::OutputTexture(int width, int height)
{
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (glGetError() != GL_NO_ERROR)
        throw CommandError("cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
                           " output texture (too large for this OpenGL?)");
}

std::vector<uint8_t> readStitchedFrame(int width, int height)
{
    size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> picture(rowBytes * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    // Flipped in place: the demo reads every third frame, a second buffer would be per-frame waste.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(picture.begin() + top * rowBytes, picture.begin() + (top + 1) * rowBytes,
                         picture.begin() + bottom * rowBytes);
    return picture;
}

}  // namespace orvalis::app
