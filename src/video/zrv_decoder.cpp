#include "video/zrv_decoder.h"

#include "misc/engine_log.h"
#include "render/pixel_store.h"
#include "video/media/time_units.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cmath>
#include <utility>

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

// The colour the stream's tags describe, FFmpeg's numbers mapped to the engine's; a matrix the
// file does not name is the one players assume for the size.
YuvColour colourOf(const VideoFormat &format)
{
    YuvColour colour;
    switch (format.matrix) {
    case AVCOL_SPC_BT709: colour.matrix = YuvMatrix::Bt709; break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: colour.matrix = YuvMatrix::Bt601; break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: colour.matrix = YuvMatrix::Bt2020; break;
    default: colour.matrix = untaggedMatrix(format.width, format.height); break;
    }
    colour.fullRange = format.range == AVCOL_RANGE_JPEG;
    colour.transfer = format.transfer == AVCOL_TRC_SMPTE2084      ? YuvTransfer::Pq
                      : format.transfer == AVCOL_TRC_ARIB_STD_B67 ? YuvTransfer::Hlg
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
    endOfStream_ = 0;
    Result<MediaFile> file = MediaFile::open(path);
    if (!file) {
        *failed = 1;
        return;
    }
    const bool hasAudio = file->nthStream(AVMEDIA_TYPE_AUDIO, 0) >= 0;
    VideoReaderOptions options;
    options.track = track > INT32_MAX ? -1 : static_cast<int>(track);
    options.upright = upright;
    options.frameThreads = true;
    options.readAhead = true;
    const int videoIndex = options.track >= 0 ? file->nthStream(AVMEDIA_TYPE_VIDEO, options.track) : -1;
    const AVRational rate = videoIndex >= 0 ? file->stream(videoIndex)->avg_frame_rate : AVRational{0, 1};
    // A track asked for by number that the file lacks is no file to read.
    if (videoIndex < 0 && track > 0) {
        *failed = 1;
        return;
    }
    hasAudio_ = hasAudio;
    // A file that gives no usable rate plays at 30 frames per second.
    const bool rated = rate.num > 0 && rate.den > 0;
    rateNumerator_ = rated ? static_cast<uint32_t>(rate.num) : 30;
    rateDenominator_ = rated ? static_cast<uint32_t>(rate.den) : 1;
    frameRate_ = static_cast<float>(rateNumerator_) / static_cast<float>(rateDenominator_);
    Result<std::unique_ptr<VideoReader>> reader = VideoReader::open(std::move(*file), options);
    if (!reader) {
        *failed = 1;
        return;
    }
    reader_ = std::move(*reader);
    const VideoFormat &format = reader_->format();
    width_ = static_cast<uint32_t>(format.width);
    height_ = static_cast<uint32_t>(format.height);
    colour_ = colourOf(format);
    bitDepth_ = static_cast<uint32_t>(format.bitDepth);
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

float ZRVDecoder::readOne(std::optional<VideoFrame> *frame)
{
    if (!reader_)
        return -1.0f;
    if (pendingFrame_) {
        *frame = std::exchange(pendingFrame_, std::nullopt);
        frameDuration_ = pendingDuration_;
        lastFailed_ = false;
        return pendingTime_;
    }
    Result<std::optional<VideoFrame>> read = reader_->read();
    lastFailed_ = !read;
    if (!read || !read->has_value()) {
        if (read)
            endOfStream_ = 1;
        return -1.0f;
    }
    *frame = std::move(**read);
    frameDuration_ = (*frame)->duration != 0
                         ? static_cast<float>(static_cast<double>((*frame)->duration) / hundredNsPerSecond)
                         : defaultFrameDuration;
    return static_cast<float>((*frame)->time) / 10000000.0f;
}

float ZRVDecoder::readFrame(bool skipUpload)
{
    std::optional<VideoFrame> frame;
    const float time = readOne(&frame);
    if (frame && !skipUpload) {
        uploadFrame(*frame);
        if (!lastFailed_)
            uploadedTime_ = time;
        lastFrame_ = std::move(frame);
        frameTime_ = time;
    }
    return time;
}

float ZRVDecoder::readFrameData()
{
    std::optional<VideoFrame> frame;
    const float time = readOne(&frame);
    if (frame) {
        lastFrame_ = std::move(frame);
        frameTime_ = time;
    }
    return time;
}

bool ZRVDecoder::frameData(OrvalisFrame *frame)
{
    if (!lastFrame_ || !lastFrame_->data())
        return false;
    const uint8_t *data = lastFrame_->data();
    const PlaneLayout planes = planeLayout(static_cast<uint32_t>(lastFrame_->size()));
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

void ZRVDecoder::uploadFrame(const VideoFrame &frame)
{
    const uint8_t *data = frame.data();
    const PlaneLayout planes = planeLayout(static_cast<uint32_t>(frame.size()));
    lastFailed_ = !data || !planes.fits;
    if (lastFailed_)
        return;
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
}

void ZRVDecoder::seek(float t, bool upload)
{
    endOfStream_ = 0;
    pendingFrame_.reset();
    const int64_t position = secondsToHundredNs(t);
    if (!reader_)
        return;
    if (!lastFailed_)
        lastFailed_ = reader_->seek(position).has_value();
    float f = upload ? readFrame(false) : readFrameData();
    float d = frameDuration_;
    if (std::fabs((f - d) - t) < d / 2 || f - d > t) {
        // The key frame came after the target, so the next read is to deliver this frame again.
        // It is kept for that read: going back to it would decode it once more, and a frame-
        // threaded decoder takes its whole pipeline's worth of frames to give the first one.
        if (f >= 0.0f && lastFrame_) {
            pendingFrame_ = lastFrame_;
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
        if (f < 0.0f && (endOfStream() || lastFailed_))
            return;
        if (f >= 0.0f && f - t >= d / 2)
            return;
    }
}

void ZRVDecoder::teardown()
{
    luma_.reset();
    chroma_.reset();
    lastFrame_.reset();
    pendingFrame_.reset();
    // Destroying the reader joins its worker.
    reader_.reset();
}

}  // namespace orvalis
