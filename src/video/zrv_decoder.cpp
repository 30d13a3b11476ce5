#include "video/zrv_decoder.h"

#include "misc/engine_log.h"
#include "render/pixel_store.h"
#include "video/media/time_units.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cmath>

namespace orvalis {

using namespace media;

namespace {

constexpr double hundredNsPerSecond = 10000000.0;
// The float nearest 1/30 s: the duration of a frame that carries none.
constexpr float defaultFrameDuration = 0.033333335f;

void setTextureParameters()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// The colour a native video type describes, FFmpeg's numbers mapped to the engine's; a matrix
// the file does not name is the one players assume for the size.
YuvColour colourOf(MediaType *type, uint32_t width, uint32_t height)
{
    uint32_t space = AVCOL_SPC_UNSPECIFIED, range = AVCOL_RANGE_UNSPECIFIED, transfer = AVCOL_TRC_UNSPECIFIED;
    type->GetUINT32(Key::YuvMatrix, &space);
    type->GetUINT32(Key::Range, &range);
    type->GetUINT32(Key::Transfer, &transfer);
    YuvColour colour;
    switch (space) {
    case AVCOL_SPC_BT709: colour.matrix = YuvMatrix::Bt709; break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: colour.matrix = YuvMatrix::Bt601; break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: colour.matrix = YuvMatrix::Bt2020; break;
    default: colour.matrix = untaggedMatrix(static_cast<int>(width), static_cast<int>(height)); break;
    }
    colour.fullRange = range == AVCOL_RANGE_JPEG;
    colour.transfer = transfer == AVCOL_TRC_SMPTE2084      ? YuvTransfer::Pq
                      : transfer == AVCOL_TRC_ARIB_STD_B67 ? YuvTransfer::Hlg
                                                           : YuvTransfer::Sdr;
    return colour;
}

}  // namespace

ZRVDecoder::ZRVDecoder(const char16_t *path, int32_t *failed, uint32_t track, bool upright)
{
    open(path, failed, track, upright);
}

// The reader goes first: its worker may be delivering into the members below it.
ZRVDecoder::~ZRVDecoder() { reader_.reset(); }

void ZRVDecoder::open(const char16_t *path, int32_t *failed, uint32_t track, bool upright)
{
    readDone_ = std::make_unique<AutoResetEvent>();
    endOfStream_ = 0;

    ReaderOptions options;
    options.callback = this;
    options.frameThreads = true;
    options.videoTrack = track;
    options.upright = upright;
    HRESULT status = openSourceReader(path, options, &reader_);
    if (FAILED(status)) {
        *failed = 1;
        return;
    }

    status = reader_->selectStream(MF_SOURCE_READER_ALL_STREAMS, false);
    if (SUCCEEDED(status))
        status = reader_->selectStream(MF_SOURCE_READER_FIRST_VIDEO_STREAM, true);
    if (SUCCEEDED(status))
        status = reader_->currentType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, currentType_.ReleaseAndGetAddressOf());
    if (SUCCEEDED(status))
        status = MFGetAttributeRatio(currentType_.Get(), Key::FrameRate, &rateNumerator_, &rateDenominator_);
    // A file that gives no usable rate plays at 30 frames per second.
    if (FAILED(status) || rateNumerator_ == 0 || rateDenominator_ == 0) {
        rateNumerator_ = 30;
        rateDenominator_ = 1;
    }
    frameRate_ = static_cast<float>(rateNumerator_) / static_cast<float>(rateDenominator_);

    Format major = Format::None;
    if (currentType_ && SUCCEEDED(currentType_->GetMajorType(&major)) && major == Format::Video &&
        SUCCEEDED(MFCreateMediaType(requestedType_.ReleaseAndGetAddressOf()))) {
        requestedType_->SetFormat(Key::MajorType, Format::Video);
        requestedType_->SetFormat(Key::Subtype, Format::Nv12);
        requestedType_->SetUINT32(Key::AllSamplesIndependent, 1);
        MFSetAttributeRatio(requestedType_.Get(), Key::PixelAspectRatio, 1, 1);
    }

    if (!currentType_ || FAILED(MFGetAttributeSize(currentType_.Get(), Key::FrameSize, &width_, &height_))) {
        *failed = 1;
        return;
    }
    colour_ = colourOf(currentType_.Get(), width_, height_);
    currentType_->GetUINT32(Key::BitDepth, &bitDepth_);
    if (!requestedType_ ||
        FAILED(reader_->setCurrentType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, requestedType_.Get()))) {
        *failed = 1;
        return;
    }
    requestedType_.Reset();
    reader_->selectStream(MF_SOURCE_READER_FIRST_VIDEO_STREAM, true);

    if (const std::optional<int64_t> length = reader_->duration())
        duration_ = static_cast<float>(static_cast<double>(*length) / hundredNsPerSecond);

    makeTextures();
}

void ZRVDecoder::makeTextures()
{
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    luma_ = GlTexture::create();
    glBindTexture(GL_TEXTURE_2D, luma_.get());
    setTextureParameters();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), 0, GL_RED,
                 GL_UNSIGNED_BYTE, nullptr);
    chroma_ = GlTexture::create();
    glBindTexture(GL_TEXTURE_2D, chroma_.get());
    setTextureParameters();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG, static_cast<GLsizei>(width_ / 2), static_cast<GLsizei>(height_ / 2), 0,
                 GL_RG, GL_UNSIGNED_BYTE, nullptr);
}

uint32_t ZRVDecoder::AddRef() { return static_cast<uint32_t>(refs_.fetch_add(1) + 1); }

uint32_t ZRVDecoder::Release()
{
    int32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
        logMessage(ENG_LOG_INFO, "deallocated decoder");
        delete this;
    }
    return static_cast<uint32_t>(left);
}

void ZRVDecoder::onReadSample(HRESULT /*status*/, uint32_t /*streamIndex*/, uint32_t streamFlags,
                              int64_t /*timestamp*/, Sample *sample)
{
    if (streamFlags & MF_SOURCE_READERF_ENDOFSTREAM)
        endOfStream_ = 1;
    if (sample)
        heldSample_ = ComPtr<Sample>(sample);
    readDone_->set();
}

float ZRVDecoder::readSample(ComPtr<Sample> *sample)
{
    if (!reader_ || !readDone_)
        return -1.0f;
    if (pendingSample_) {
        *sample = std::move(pendingSample_);
        frameDuration_ = pendingDuration_;
        lastStatus_ = S_OK;
        return pendingTime_;
    }
    lastStatus_ = reader_->readSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, nullptr, nullptr, nullptr);
    // A refused request gets no completion, so there is nothing to wait for.
    if (FAILED(lastStatus_))
        return -1.0f;
    readDone_->wait();
    *sample = std::move(heldSample_);
    if (!*sample)
        return -1.0f;
    int64_t time = 0, length = 0;
    (*sample)->GetSampleTime(&time);
    if (FAILED((*sample)->GetSampleDuration(&length)))
        length = 0;
    frameDuration_ = length != 0 ? static_cast<float>(static_cast<double>(length) / hundredNsPerSecond)
                                 : defaultFrameDuration;
    return static_cast<float>(time) / 10000000.0f;
}

float ZRVDecoder::readFrame(bool skipUpload)
{
    ComPtr<Sample> sample;
    const float time = readSample(&sample);
    if (sample && !skipUpload) {
        uploadSample(sample.Get());
        if (SUCCEEDED(lastStatus_))
            uploadedTime_ = time;
        frameSample_ = std::move(sample);
        frameTime_ = time;
    }
    return time;
}

float ZRVDecoder::readFrameData()
{
    ComPtr<Sample> sample;
    const float time = readSample(&sample);
    if (sample) {
        frameSample_ = std::move(sample);
        frameTime_ = time;
    }
    return time;
}

bool ZRVDecoder::frameData(OrvalisFrame *frame)
{
    if (!frameSample_)
        return false;
    ComPtr<MediaBuffer> buffer;
    if (FAILED(bufferOf(frameSample_.Get(), &buffer)))
        return false;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    if (FAILED(buffer->Lock(&data, nullptr, &length)))
        return false;
    buffer->Unlock();  // the bytes stay while the sample holds the buffer
    const PlaneLayout planes = planeLayout(length);
    if (!planes.fits)
        return false;
    frame->luma = data;
    frame->chroma = data + planes.chromaOffset;
    frame->width = static_cast<int32_t>(width_);
    frame->height = static_cast<int32_t>(height_);
    frame->lumaStride = static_cast<int32_t>(planes.stride);
    frame->chromaStride = static_cast<int32_t>(planes.chromaStride);
    return true;
}

ZRVDecoder::PlaneLayout ZRVDecoder::planeLayout(uint32_t length) const
{
    // A buffer of other than width x height x 1.5 bytes holds planes padded to 16 in both sides.
    PlaneLayout planes;
    const uint32_t pixels = width_ * height_;
    const bool padded = std::fabs(static_cast<double>(length) - static_cast<double>(pixels) * 1.5) >= 1.0;
    planes.stride = padded ? (static_cast<uint64_t>(width_) + 15) / 16 * 16 : width_;
    const uint64_t rows = padded ? (static_cast<uint64_t>(height_) + 15) / 16 * 16 : height_;
    const uint32_t chromaWidth = width_ / 2, chromaHeight = height_ / 2;
    planes.chromaOffset = rows * planes.stride;
    planes.chromaStride = planes.stride / 2 * 2;
    // Bytes the planes span; a buffer shorter than that is left alone rather than overrun.
    const uint64_t lumaEnd = height_ > 0 ? (height_ - 1) * planes.stride + width_ : 0;
    const uint64_t chromaEnd = chromaHeight > 0 && chromaWidth > 0
                                   ? planes.chromaOffset + (chromaHeight - 1) * planes.chromaStride + chromaWidth * 2
                                   : 0;
    planes.fits = lumaEnd <= length && chromaEnd <= length;
    return planes;
}

void ZRVDecoder::uploadSample(Sample *sample)
{
    ComPtr<MediaBuffer> buffer;
    lastStatus_ = bufferOf(sample, &buffer);
    if (FAILED(lastStatus_))
        return;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    lastStatus_ = buffer->Lock(&data, nullptr, &length);
    if (FAILED(lastStatus_))
        return;
    const PlaneLayout planes = planeLayout(length);
    if (!planes.fits) {
        lastStatus_ = MF_E_BUFFERTOOSMALL;
        buffer->Unlock();
        return;
    }
    const uint64_t stride = planes.stride, chromaOffset = planes.chromaOffset;
    const uint32_t chromaWidth = width_ / 2, chromaHeight = height_ / 2;
    {
        // The host's skips or unpack buffer would move the upload outside the sample.
        const DefaultPixelStore unpack(DefaultPixelStore::Unpack, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride));
        glBindTexture(GL_TEXTURE_2D, luma_.get());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RED,
                        GL_UNSIGNED_BYTE, data);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / 2));
        glBindTexture(GL_TEXTURE_2D, chroma_.get());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(chromaWidth), static_cast<GLsizei>(chromaHeight),
                        GL_RG, GL_UNSIGNED_BYTE, data + chromaOffset);
    }
    buffer->Unlock();
}

void ZRVDecoder::seek(float t, bool upload)
{
    endOfStream_ = 0;
    pendingSample_.Reset();
    const int64_t position = secondsToHundredNs(t);
    if (!reader_)
        return;
    if (!FAILED(lastStatus_))
        lastStatus_ = reader_->seek(position);
    float f = upload ? readFrame(false) : readFrameData();
    float d = frameDuration_;
    if (std::fabs((f - d) - t) < d / 2 || f - d > t) {
        // The key frame came after the target, so the next read is to deliver this frame again.
        // It is kept for that read: going back to it would decode it once more, and a frame-
        // threaded decoder takes its whole pipeline's worth of frames to give the first one.
        if (f >= 0.0f && frameSample_) {
            pendingSample_ = frameSample_;
            pendingTime_ = f;
            pendingDuration_ = d;
            return;
        }
        reader_->seek(position);
        return;
    }
    if (std::fabs(f - t) < d / 2)
        return;
    // Step forward without uploads. The end of the stream, a failed read or a frame already past
    // the target (a gap or a variable rate) ends the stepping too.
    for (;;) {
        f = readFrame(true);
        d = frameDuration_;
        if (std::fabs(f - t) < d / 2)
            return;
        if (f < 0.0f && (endOfStream() || FAILED(lastStatus_)))
            return;
        if (f >= 0.0f && f - t >= d / 2)
            return;
    }
}

void ZRVDecoder::teardown()
{
    luma_.reset();
    chroma_.reset();
    if (reader_)
        reader_->flush(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
    currentType_.Reset();
    requestedType_.Reset();
    heldSample_.Reset();
    frameSample_.Reset();
    pendingSample_.Reset();
    // Destroying the reader joins its worker, so no completion can reach the event after this.
    reader_.reset();
    readDone_.reset();
}

}  // namespace orvalis
