#include "encode/zrv_encoder.h"

#include "encode/encoder_options.h"
#include "encode/encoder_output_type.h"
#include "encode/unfinished_output.h"
#include "misc/engine_log.h"
#include "render/pixel_store.h"

#include "video/media/attributes.h"
#include "video/media/sample.h"
#include "video/media/utf.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstring>

namespace orvalis {

using namespace media;

namespace {

// Frames of the output's size and rate: RGB32 as encode reads them back, or NV12 from the host.
HRESULT makeInputType(Format subtype, uint32_t width, uint32_t height, uint32_t numerator, uint32_t denominator,
                      ComPtr<MediaType> *type)
{
    HRESULT status = MFCreateMediaType(type->ReleaseAndGetAddressOf());
    MediaType *t = type->Get();
    if (SUCCEEDED(status))
        status = t->SetFormat(Key::MajorType, Format::Video);
    if (SUCCEEDED(status))
        status = t->SetFormat(Key::Subtype, subtype);
    if (SUCCEEDED(status))
        status = t->SetUINT32(Key::InterlaceMode, MFVideoInterlace_Progressive);
    if (SUCCEEDED(status))
        status = MFSetAttributeSize(t, Key::FrameSize, width, height);
    if (SUCCEEDED(status))
        status = MFSetAttributeRatio(t, Key::FrameRate, numerator, denominator);
    if (SUCCEEDED(status))
        status = MFSetAttributeRatio(t, Key::PixelAspectRatio, 1, 1);
    return status;
}

}  // namespace

ZRVEncoder::ZRVEncoder(const char16_t *path, MediaType *outputType, const char16_t *audioSource, float audioOffset,
                       int32_t *failed, bool passThrough, bool nv12Input)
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
    construct(path, outputType, failed);
    audioSourcePath_ = nullptr;
}

void ZRVEncoder::construct(const char16_t *path, MediaType *outputType, int32_t *failed)
{
    Format codec{};
    HRESULT status = outputType->GetFormat(Key::Subtype, &codec);

    WriterOptions options;
    options.callback = this;
    // H.264 takes its container from the file name.
    if (codec == Format::Nv12)
        options.container = Format::Avi;
    if (codec == Format::Wmv1)
        options.container = Format::Asf;
    if (SUCCEEDED(status))
        status = openSinkWriter(path, options, &sinkWriter_);
    if (SUCCEEDED(status) && !utf16ToUtf8(path, &outputPath_))
        outputPath_.clear();

    uint32_t numerator = 0, denominator = 0;
    if (SUCCEEDED(status))
        status = MFGetAttributeRatio(outputType, Key::FrameRate, &numerator, &denominator);
    if (SUCCEEDED(status))
        status = MFGetAttributeSize(outputType, Key::FrameSize, &width_, &height_);
    if (SUCCEEDED(status) && numerator > 0 && denominator > 0)
        frameDuration_ = frameDurationOf(numerator, denominator);

    ComPtr<MediaType> inputType;
    if (SUCCEEDED(status))
        status = makeInputType(nv12Input_ ? Format::Nv12 : Format::Rgb32, width_, height_, numerator,
                               denominator, &inputType);
    if (SUCCEEDED(status))
        status = sinkWriter_->addStream(outputType, &videoStreamIndex_);
    if (FAILED(status))
        return;

    ComPtr<Attributes> parameters;
    status = makeRealTimeParameters(&parameters);
    if (SUCCEEDED(status))
        status = addEncoderParameters(parameters.Get());
    if (SUCCEEDED(status))
        status = sinkWriter_->setInputType(videoStreamIndex_, inputType.Get(), parameters.Get());
    parameters.Reset();
    inputType.Reset();
    *failed = FAILED(status) ? 1 : 0;
    if (FAILED(status))
        return;

    bool audioReady = true;
    if (hasAudio_)
        audioReady = addAudioStream(codec);
    if (audioReady)
        status = sinkWriter_->beginWriting();
    if (audioReady && SUCCEEDED(status)) {
        ComPtr<Sample> sample;
        ComPtr<MediaBuffer> buffer;
        status = MFCreateSample(sample.ReleaseAndGetAddressOf());
        if (SUCCEEDED(status))
            status = MFCreateMemoryBuffer(frameBytes(), buffer.ReleaseAndGetAddressOf());
        if (SUCCEEDED(status))
            sample->setBuffer(buffer);
        if (SUCCEEDED(status)) {
            videoSample_ = std::move(sample);
            videoBuffer_ = std::move(buffer);
        }
    }
    // An encoder that cannot write a frame is a failed one, whichever step stopped it.
    if (!readyToEncode())
        *failed = 1;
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

void ZRVEncoder::onFinalize(HRESULT status)
{
    // A failure wakes the waiter too, so that finalize() can report it instead of waiting for ever.
    finalizeStatus_.store(status);
    finalizeEvent_.set();
}

HRESULT ZRVEncoder::readFramebuffer()
{
    uint8_t *data = nullptr;
    HRESULT status = videoBuffer_->Lock(&data, nullptr, nullptr);
    if (FAILED(status))
        return status;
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
    videoBuffer_->Unlock();
    return readFailed ? E_FAIL : S_OK;
}

uint32_t ZRVEncoder::frameBytes() const
{
    return nv12Input_ ? width_ * height_ / 2 * 3 : width_ * height_ * 4;
}

int32_t ZRVEncoder::encode()
{
    // Frames of NV12 input come from the host (encodeFrame), not from the framebuffer.
    if (!readyToEncode() || nv12Input_ || finalizeCalled_)
        return 0;
    // This frame's read is started first, then the frame before it, read in the last call, is
    // written: its transfer has had the host's whole render to run in. The result is that
    // frame's; finalize writes the last one.
    if (readback_.start(width_, height_))
        return readback_.pending() > 1 ? writePendingRead() : 1;
    const int32_t before = readback_.pending() > 0 ? writePendingRead() : 1;
    HRESULT status = videoBuffer_->SetCurrentLength(frameBytes());
    if (SUCCEEDED(status))
        status = readFramebuffer();
    return writeVideoSample(SUCCEEDED(status)) && before;
}

int32_t ZRVEncoder::writePendingRead()
{
    uint8_t *data = nullptr;
    HRESULT status = videoBuffer_->SetCurrentLength(frameBytes());
    if (SUCCEEDED(status))
        status = videoBuffer_->Lock(&data, nullptr, nullptr);
    const bool read = readback_.takeOldest(SUCCEEDED(status) ? data : nullptr);
    if (SUCCEEDED(status))
        videoBuffer_->Unlock();
    return writeVideoSample(read);
}

int32_t ZRVEncoder::encodeFrame(const uint8_t *frame)
{
    if (!readyToEncode() || !frame)
        return 0;
    uint8_t *data = nullptr;
    HRESULT status = videoBuffer_->Lock(&data, nullptr, nullptr);
    if (SUCCEEDED(status)) {
        std::memcpy(data, frame, frameBytes());
        videoBuffer_->Unlock();
        status = videoBuffer_->SetCurrentLength(frameBytes());
    }
    return writeVideoSample(SUCCEEDED(status));
}

int32_t ZRVEncoder::writeVideoSample(bool frameRead)
{
    HRESULT status = S_OK;
    videoSample_->SetSampleTime(videoTime_);
    videoSample_->SetSampleDuration(frameDuration_);
    if (hasAudio_ && frameRead)
        status = writeAudioUpTo(videoTime_);
    videoTime_ += frameDuration_;
    if (!frameRead || FAILED(status))
        return 0;
    if (FAILED(sinkWriter_->writeSample(videoStreamIndex_, videoSample_.Get())))
        return 0;
    ++framesAccepted_;
    return 1;
}

uint32_t ZRVEncoder::finalize()
{
    if (!sinkWriter_)
        return WAIT_FAILED;
    const bool lastWritten = readback_.pending() == 0 || writePendingRead();
    finalizeCalled_ = true;
    // Each encode writes the sound up to its own frame's start; the last frame's stretch of sound
    // comes now, or the file would end one frame of sound short (and a one-frame file have none).
    if (hasAudio_ && audioReader_ && !audioTailWritten_) {
        audioTailWritten_ = true;
        writeAudioUpTo(videoTime_);
    }
    HRESULT status = sinkWriter_->finalize();
    if (FAILED(status))
        return static_cast<uint32_t>(status);
    uint32_t waited = finalizeEvent_.wait();
    if (waited != WAIT_OBJECT_0)
        return waited;
    status = finalizeStatus_.load();
    if (FAILED(status))
        return static_cast<uint32_t>(status);
    finalized_ = true;
    return lastWritten ? 0 : static_cast<uint32_t>(E_FAIL);
}

void ZRVEncoder::discardUnfinished()
{
    const bool discard = sinkWriter_ && !finalized_;
    teardown();  // closes the file
    if (discard)
        removeUnfinishedOutput(outputPath_);
}

void ZRVEncoder::finishAbandoned()
{
    if (sinkWriter_ && !finalizeCalled_ && (framesAccepted_ > 0 || readback_.pending() > 0)) {
        finalize();
        teardown();
        return;
    }
    const bool discard = sinkWriter_ && !finalizeCalled_;
    teardown();  // closes the file
    if (discard)
        removeUnfinishedOutput(outputPath_);
}

void ZRVEncoder::teardown()
{
    // The finalize event lives as long as the encoder (see its declaration).
    audioReader_.reset();
    if (hasAudio_ && sinkWriter_)
        sinkWriter_->flush(audioStreamIndex_);
    readback_.release();
    videoSample_.Reset();
    videoBuffer_.Reset();
    if (sinkWriter_) {
        sinkWriter_->flush(videoStreamIndex_);
        sinkWriter_.reset();  // joins the writer's worker
    }
}

}  // namespace orvalis
