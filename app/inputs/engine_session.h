#pragma once
// Owners for the engine's create/destroy export pairs and for the command's own GL objects,
// so that every way out of a command (an error thrown, Ctrl-C) tears down in the reverse of
// the documented start order: encoder, engine, decoders, media platform.

#include "OrvalisEngine.h"
#include "support/console.h"
#include "inputs/cpu_render.h"
#include "support/headless_gl.h"

#include <GL/gl.h>

#include <string>
#include <vector>

namespace orvalis::app {

// Makes the headless context or throws CommandError; says which renderer it got unless quiet.
void createGlContext(HeadlessGl &gl, bool quiet);
// The context a stitch on this render wants: the GL render and the automatic choice need one; the
// CPU render uses one where it can be had (a rig it cannot take then goes to GL) and goes on
// without. True when there is a context.
bool createGlContextFor(RenderPath render, HeadlessGl &gl, bool quiet);

// startDecoder / closeDecoder.
class MediaPlatform {
public:
    MediaPlatform();  // throws CommandError when the platform does not start
    ~MediaPlatform() { closeDecoder(); }
    MediaPlatform(const MediaPlatform &) = delete;
    MediaPlatform &operator=(const MediaPlatform &) = delete;
};

// What one decoder slot opens: a file (or chapter list), its video track, and whether its frames
// are turned upright by the file's display rotation.
struct DecoderOpen {
    std::string path;
    int track = 0;
    bool upright = false;
};

// initDecoders / initDecoderTrack per video / deleteDecoders.
class DecoderTable {
public:
    // Opens every video into its slot; throws CommandError naming the first that fails.
    explicit DecoderTable(const std::vector<DecoderOpen> &videos);
    // The slots only (and the GL entry points the engine needs); open() fills them.
    explicit DecoderTable(int slots);
    // Opens every video into its slot, as the first constructor does.
    void open(const std::vector<DecoderOpen> &videos);
    // Each file's first video track as stored.
    explicit DecoderTable(const std::vector<std::string> &paths) : DecoderTable(opensOf(paths)) {}
    ~DecoderTable() { deleteDecoders(); }
    DecoderTable(const DecoderTable &) = delete;
    DecoderTable &operator=(const DecoderTable &) = delete;

private:
    static std::vector<DecoderOpen> opensOf(const std::vector<std::string> &paths)
    {
        std::vector<DecoderOpen> opens;
        for (const auto &path : paths)
            opens.push_back({path, 0, false});
        return opens;
    }
};

// eng_init / eng_clean.
class Engine {
public:
    Engine() { eng_init(); }
    ~Engine() { eng_clean(); }
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;
};

// initEncoder / deleteEncoder; finalize() completes the file.
class Encoder {
public:
    Encoder(const std::string &path, int width, int height, bool fullRate, int type, const std::string *audioSource,
            float audioOffset, bool passThrough);
    ~Encoder() { deleteEncoder(); }
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;
    bool finalize();  // false when the file could not be completed
};

// Why writing output failed, for a message: the system's reason when the engine knows it
// ("cannot write OUT: No space left on device; nothing was kept"), else what failed.
std::string writeFailureText(const std::string &output, const std::string &what);

// zrvAudioSync / deleteSyncer.
class AudioSyncer {
public:
    explicit AudioSyncer(const std::vector<std::string> &paths);
    ~AudioSyncer() { deleteSyncer(); }
    AudioSyncer(const AudioSyncer &) = delete;
    AudioSyncer &operator=(const AudioSyncer &) = delete;
};

// A texture of the command's own (the stitched output), deleted with its owner.
class OutputTexture {
public:
    OutputTexture(int width, int height);
    ~OutputTexture() { glDeleteTextures(1, &name_); }
    OutputTexture(const OutputTexture &) = delete;
    OutputTexture &operator=(const OutputTexture &) = delete;
    GLuint name() const { return name_; }

private:
    GLuint name_ = 0;
};

// Reads the framebuffer that eng_render left bound: RGBA rows top to bottom of the picture.
// The engine renders with verticalScale -1, so the framebuffer's first row is the picture's bottom.
std::vector<uint8_t> readStitchedFrame(int width, int height);

}  // namespace orvalis::app
