#pragma once
// ZRVEncoder writes the engine's output: a video stream fed with RGB32 frames read back from the
// framebuffer bound for reading (bottom row first, as the GL returns them), and, when a source
// video is named, that video's audio shifted earlier by an offset. Every operation except
// onFinalize runs on the host's GL thread.

#include "video/media/audio_reader.h"
#include "video/media/media_writer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvalis {

// What finalize answers when there is no file to finish.
constexpr uint32_t kWaitFailed = 0xFFFFFFFF;

class ZRVEncoder final {
public:
    // Opens the writer for the output (H.264, HEVC, WMV1 or NV12; its input is set here) at path.
    // *failed is 0 once writing has begun, else 1.
    ZRVEncoder(const char16_t *path, const media::VideoSettings &output, const char16_t *audioSource,
               float audioOffset, int32_t *failed, bool passThrough, bool nv12Input = false);

    uint32_t AddRef();
    // The last Release prints "deallocated encoder\n" and destroys the encoder.
    uint32_t Release();
    // Reads the bound framebuffer as the next frame, writes the audio that falls before it, then
    // the frame. 1 when the writer accepted the frame, else 0; the video time advances either way.
    int32_t encode();
    // Writes frame (the input format's bytes, NV12 top row first or RGB32 bottom row first) as the
    // next frame, like encode.
    int32_t encodeFrame(const uint8_t *frame);
    // Completes the file: 0 when it was finalised, else non-zero (the failure code).
    uint32_t finalize();
    // Releases the writer, the reader and the frame; the owner then calls Release.
    void teardown();
    // Before an encoder is replaced: a file with frames in it is finalised rather than left
    // unplayable, and one without any is torn down and removed. Then teardown as above.
    void finishAbandoned();
    // Before the encoder is destroyed: a file that was never finalised is torn down and removed,
    // so no unplayable file is left under the output's name. Then teardown as above.
    void discardUnfinished();

    bool readyToEncode() const { return writer_ && !frame_.empty(); }
    int64_t frameDuration() const { return frameDuration_; }
    int64_t audioOffset() const { return audioOffset_; }
    bool hasAudio() const { return hasAudio_ != 0; }
    bool passThrough() const { return audioPassThrough_ != 0; }

private:
    ~ZRVEncoder() { writer_.reset(); }  // joins the writer's encode thread
    void construct(const char16_t *path, media::VideoSettings output, int32_t *failed);
    // Construction step for the audio stream; false when it failed after the source was opened.
    bool addAudioStream(media::VideoCodec codec);
    media::Status addConvertedAudio(media::VideoCodec codec, int channels);
    bool readFramebuffer();
    uint32_t frameBytes() const;
    int32_t writeVideoSample(bool frameRead);
    media::Status writeAudioUpTo(int64_t videoTime);

    std::unique_ptr<media::MediaWriter> writer_;
    std::vector<uint8_t> frame_;  // the frame being written, in the input's layout
    std::atomic<int32_t> refs_{1};
    int64_t videoTime_ = 0;
    int64_t frameDuration_ = 0;
    int64_t lastAudioTime_ = 0;
    int64_t lastAudioDuration_ = 0;
    int64_t audioOffset_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    int32_t audioPassThrough_ = 0;
    int32_t hasAudio_ = 0;
    const char16_t *audioSourcePath_ = nullptr;  // the caller's, during construction only
    std::unique_ptr<media::AudioReader> audioReader_;
    float audioOffsetSeconds_ = 0.0f;
    bool audioTailWritten_ = false;  // the last frame's sound, written once by finalize()
    bool nv12Input_ = false;  // frames come from encodeFrame as NV12 instead of the framebuffer
    bool finalizeCalled_ = false;
    bool finalized_ = false;  // a finalize completed the file
    int64_t framesAccepted_ = 0;
    std::string outputPath_;  // UTF-8, to remove a file that never got a frame
};

}  // namespace orvalis
