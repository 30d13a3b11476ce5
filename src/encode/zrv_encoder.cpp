#include "encode/zrv_encoder.h"

#include "encode/encoder_options.h"
#include "encode/encoder_output_type.h"
#include "encode/unfinished_output.h"
#include "misc/engine_log.h"
#include "render/pixel_store.h"

#include "video/media/utf.h"
#include "video/result_codes.h"

#include <GL/glew.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace orvalis {

using namespace media;

ZRVEncoder::ZRVEncoder(const char16_t *path, const VideoSettings &output, const char16_t *audioSource,
                       float audioOffset, int32_t *failed, bool passThrough, bool nv12Input)
    : nv12Input_(nv12Input)
{
    if (audioSource) {
        hasAudio_ = 1;
        audioSourcePath_ = audioSource;
        audioOffset_ = static_cast<int64_t>(audioOffset * 10'000'000.0f);
        audioOffsetSeconds_ = audioOffset;
    }
    // Pass-through is recorded as asked; the audio step keeps it only for AAC into H.264.
    audioPassThrough_ = passThrough ? 1 : 0;
    construct(path, output, failed);
    audioSourcePath_ = nullptr;
}

void ZRVEncoder::construct(const char16_t *path, VideoSettings output, int32_t *failed)
{
    *failed = 1;
    // H.264 and HEVC take their container from the file name.
    const Container container = output.codec == VideoCodec::Nv12   ? Container::Avi
                                : output.codec == VideoCodec::Wmv1 ? Container::Asf
                                                                   : Container::FromName;
    Result<std::unique_ptr<MediaWriter>> writer = MediaWriter::open(path, container);
    if (!writer)
        return;
    writer_ = std::move(*writer);
    if (!utf16ToUtf8(path, &outputPath_))
        outputPath_.clear();
    width_ = static_cast<uint32_t>(std::max(output.width, 0));
    height_ = static_cast<uint32_t>(std::max(output.height, 0));
    if (output.frameRate.num > 0 && output.frameRate.den > 0)
        frameDuration_ = frameDurationOf(static_cast<uint32_t>(output.frameRate.num),
                                         static_cast<uint32_t>(output.frameRate.den));
    output.input = nv12Input_ ? PixelLayout::Nv12 : PixelLayout::Rgb32;
    if (writer_->addVideo(output))
        return;
    if (hasAudio_ && !addAudioStream(output.codec))
        return;
    if (writer_->begin())
        return;
    // An encoder that cannot write a frame is a failed one, whichever step stopped it.
    frame_.assign(frameBytes(), 0);
    *failed = 0;
}

uint32_t ZRVEncoder::AddRef() { return static_cast<uint32_t>(refs_.fetch_add(1) + 1); }

uint32_t ZRVEncoder::Release()
{
    int32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
        logMessage(ENG_LOG_INFO, "deallocated encoder");
        delete this;
    }
    return static_cast<uint32_t>(left);
}

bool ZRVEncoder::readFramebuffer()
{
    uint8_t *data = frame_.data();
    bool readFailed = false;
    {
        const DefaultPixelStore pack(DefaultPixelStore::Pack);  // the host's could move the read
        // Errors left by the host are not this read's; the one after it is.
        while (glGetError() != GL_NO_ERROR) {
        }
        glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_BGRA, GL_UNSIGNED_BYTE,
                     data);
        readFailed = glGetError() != GL_NO_ERROR;
    }
    return !readFailed;
}

uint32_t ZRVEncoder::frameBytes() const
{
    return nv12Input_ ? width_ * height_ / 2 * 3 : width_ * height_ * 4;
}

int32_t ZRVEncoder::encode()
{
    // Frames of NV12 input come from the host (encodeFrame), not from the framebuffer.
    if (!readyToEncode() || nv12Input_)
        return 0;
    return writeVideoSample(readFramebuffer());
}

int32_t ZRVEncoder::encodeFrame(const uint8_t *frame)
{
    if (!readyToEncode() || !frame)
        return 0;
    std::memcpy(frame_.data(), frame, frame_.size());
    return writeVideoSample(true);
}

int32_t ZRVEncoder::writeVideoSample(bool frameRead)
{
    Status status;
    const int64_t time = videoTime_;
    if (hasAudio_ && frameRead)
        status = writeAudioUpTo(videoTime_);
    videoTime_ += frameDuration_;
    if (!frameRead || status)
        return 0;
    if (writer_->writeVideo(frame_.data(), frame_.size(), time))
        return 0;
    ++framesAccepted_;
    return 1;
}

uint32_t ZRVEncoder::finalize()
{
    if (!writer_)
        return kWaitFailed;
    finalizeCalled_ = true;
    // Each encode writes the sound up to its own frame's start; the last frame's stretch of sound
    // comes now, or the file would end one frame of sound short (and a one-frame file have none).
    if (hasAudio_ && audioReader_ && !audioTailWritten_) {
        audioTailWritten_ = true;
        writeAudioUpTo(videoTime_);
    }
    if (Status failed = writer_->finish())
        return static_cast<uint32_t>(resultCode(*failed));
    finalized_ = true;
    return 0;
}

void ZRVEncoder::discardUnfinished()
{
    const bool discard = writer_ && !finalized_;
    teardown();  // closes the file
    if (discard)
        removeUnfinishedOutput(outputPath_);
}

void ZRVEncoder::finishAbandoned()
{
    if (writer_ && !finalizeCalled_ && framesAccepted_ > 0) {
        finalize();
        teardown();
        return;
    }
    const bool discard = writer_ && !finalizeCalled_;
    teardown();  // closes the file
    if (discard)
        removeUnfinishedOutput(outputPath_);
}

void ZRVEncoder::teardown()
{
    audioReader_.reset();
    frame_.clear();
    frame_.shrink_to_fit();
    writer_.reset();  // joins the encode thread and closes the file
}

}  // namespace orvalis
