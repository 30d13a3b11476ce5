#pragma once
// ZRVDecoder plays one camera video: a video reader that decodes one frame ahead delivers NV12
// frames, which the decoder uploads into its NV12 texture pair (GL_RED luma, GL_RG chroma, top
// row first). Every operation runs on the host's GL thread.

#include "OrvalisEngine.h"
#include "render/gl_objects.h"
#include "render/yuv_colour.h"
#include "video/media/video_reader.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace orvalis {

class ZRVDecoder final {
public:
    // Opens path (UTF-16) and makes the textures. *failed is written only on failure, with 1.
    // track picks the file's video stream (0 = the first); upright turns frames by the file's
    // display rotation, the frame size being the turned one.
    ZRVDecoder(const char16_t *path, int32_t *failed, uint32_t track = 0, bool upright = false);

    uint32_t AddRef();
    // The last Release prints "deallocated decoder" and destroys the decoder.
    uint32_t Release();
    // Reads the next frame and (unless skipUpload) loads it into the textures. Returns its time in
    // seconds, or -1 when no frame came (end of stream, refused read, no reader).
    float readFrame(bool skipUpload);
    // Reads the next frame and keeps it in memory only (no upload), for frameData.
    float readFrameData();
    // The last frame read without skipping, in memory; false when there is none or its buffer
    // is shorter than its planes. Valid until the next read or seek.
    bool frameData(OrvalisFrame *frame);
    // Positions on the frame at time t (seconds), stepping forward without uploads from the key frame.
    // Without upload the frame it lands on is kept in memory only, for a host with no GL context.
    void seek(float t, bool upload = true);
    // Releases the textures and the reader; the owner then calls Release.
    void teardown();

    // Loads one NV12 frame into the texture pair. A buffer whose length is not exactly
    // width x height x 1.5 is taken as padded to 16-aligned rows and columns.
    void uploadFrame(const media::VideoFrame &frame);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    float frameRate() const { return frameRate_; }
    float duration() const { return duration_; }
    float frameDuration() const { return frameDuration_; }
    // Time of the frame the textures hold (-1 before any upload).
    float uploadedTime() const { return uploadedTime_; }
    // Time of the frame frameData describes (-1 before any).
    float frameTime() const { return frameTime_; }
    bool endOfStream() const { return endOfStream_.load() != 0; }
    GLuint lumaTexture() const { return luma_.get(); }
    GLuint chromaTexture() const { return chroma_.get(); }
    // What the frames' NV12 is coded in (the file's tags; untagged: by the frame size) and the
    // coded bits per sample, which the 8-bit frames no longer carry.
    const YuvColour &colour() const { return colour_; }
    uint32_t bitDepth() const { return bitDepth_; }
    uint32_t rateNumerator() const { return rateNumerator_; }
    uint32_t rateDenominator() const { return rateDenominator_; }
    // Whether the last read, seek or upload failed (a frame shorter than its planes is not uploaded).
    bool lastFailed() const { return lastFailed_; }
    // Whether the file has a sound track.
    bool hasAudio() const { return hasAudio_; }

private:
    ~ZRVDecoder();
    void open(const char16_t *path, int32_t *failed, uint32_t track, bool upright);
    void makeTextures();
    struct PlaneLayout {
        uint64_t stride = 0, chromaOffset = 0, chromaStride = 0;
        bool fits = false;
    };
    // Where the planes of a sample buffer of length bytes lie.
    PlaneLayout planeLayout(uint32_t length) const;
    // One read: its time in seconds (-1 without a frame) and the frame.
    float readOne(std::optional<media::VideoFrame> *frame);

    std::atomic<int32_t> refs_{1};
    bool lastFailed_ = false;
    bool hasAudio_ = false;
    GlTexture luma_;
    GlTexture chroma_;
    std::atomic<int32_t> endOfStream_{0};
    std::unique_ptr<media::VideoReader> reader_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    float frameRate_ = 0.0f;
    float duration_ = 0.0f;
    float frameDuration_ = 0.0f;
    float uploadedTime_ = -1.0f;
    std::optional<media::VideoFrame> lastFrame_;  // the last frame read without skipping
    float frameTime_ = -1.0f;
    // A frame a seek read past its target: the next read delivers it without reading.
    std::optional<media::VideoFrame> pendingFrame_;
    float pendingTime_ = -1.0f;
    float pendingDuration_ = 0.0f;
    uint32_t rateNumerator_ = 0;
    uint32_t rateDenominator_ = 0;
    YuvColour colour_;
    uint32_t bitDepth_ = 8;
};

}  // namespace orvalis
