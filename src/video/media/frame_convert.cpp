#include "video/media/frame_convert.h"

#include "video/media/frame_rotation.h"

#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace orvalis::media {
namespace {

const MediaError scaleFailed{Errc::BadData, "the frame could not be converted"};

// swscale's coefficients for a matrix, BT.601 for anything it does not name.
const int *coefficientsOf(AVColorSpace space)
{
    return sws_getCoefficients(space == AVCOL_SPC_BT709                                           ? SWS_CS_ITU709
                               : space == AVCOL_SPC_BT2020_NCL || space == AVCOL_SPC_BT2020_CL ? SWS_CS_BT2020
                                                                                                : SWS_CS_ITU601);
}

bool across(int rotation) { return rotation == 90 || rotation == 270; }

}  // namespace

size_t frameBytes(const ConvertTarget &target)
{
    const size_t pixels = static_cast<size_t>(target.width) * target.height;
    return target.layout == PixelLayout::Nv12 ? (pixels * 3 + 1) / 2 : pixels * 4;
}

Status FrameConverter::convert(const AVFrame *frame, uint8_t *data)
{
    const bool turn = across(target_.rotation);
    const int width = turn ? target_.height : target_.width, height = turn ? target_.width : target_.height;
    const AVPixelFormat output = target_.layout == PixelLayout::Nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_BGRA;
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), width, height, output,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler_)
        return MediaError{Errc::BadFormat, "no conversion from the decoded pixel format"};
    keepColour(static_cast<AVPixelFormat>(frame->format));
    if (target_.rotation != 0)
        return turned(frame, data);
    if (target_.layout == PixelLayout::Nv12 && (target_.width % 2 != 0 || target_.height % 2 != 0))
        return oddNv12(frame, data);
    return direct(frame, data);
}

// NV12 keeps the stream's range (swscale would squeeze a JPEG-range format into 16..235) and an
// RGB source is coded with the matrix announced; RGB32 is decoded with the stream's matrix and
// range. Set only when swscale's differ, which is once per context.
void FrameConverter::keepColour(AVPixelFormat source)
{
    int *inverse = nullptr, *table = nullptr, sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0,
        saturation = 0;
    if (sws_getColorspaceDetails(scaler_.get(), &inverse, &sourceRange, &table, &destinationRange, &brightness,
                                 &contrast, &saturation) < 0)
        return;
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(source);
    const bool rgbSource = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB);
    const int *wanted = coefficientsOf(target_.matrix);
    const int range = target_.fullRange ? 1 : 0;
    const int wantedSourceRange = rgbSource ? 1 : range;
    const int wantedDestinationRange = target_.layout == PixelLayout::Nv12 ? range : 1;
    if (sourceRange == wantedSourceRange && destinationRange == wantedDestinationRange &&
        std::memcmp(inverse, wanted, 4 * sizeof(int)) == 0 && std::memcmp(table, wanted, 4 * sizeof(int)) == 0)
        return;
    sws_setColorspaceDetails(scaler_.get(), wanted, wantedSourceRange, wanted, wantedDestinationRange, brightness,
                             contrast, saturation);
}

Status FrameConverter::scaleAside(const AVFrame *frame, int width, int height)
{
    if (!scratch_) {
        scratch_.reset(av_frame_alloc());
        if (!scratch_)
            return MediaError{Errc::OutOfMemory, "no memory for a frame"};
        scratch_->format = target_.layout == PixelLayout::Nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_BGRA;
        scratch_->width = width;
        scratch_->height = height;
        if (av_frame_get_buffer(scratch_.get(), 0) < 0) {
            scratch_.reset();
            return MediaError{Errc::OutOfMemory, "no memory for a frame"};
        }
    }
    if (sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, scratch_->data,
                  scratch_->linesize) <= 0)
        return scaleFailed;
    return std::nullopt;
}

Status FrameConverter::direct(const AVFrame *frame, uint8_t *data)
{
    const int width = target_.width, height = target_.height;
    const bool nv12 = target_.layout == PixelLayout::Nv12;
    // RGB32 is written with a negative stride from its last row, so the bottom row comes first.
    const int stride = nv12 ? width : width * 4;
    uint8_t *planes[4] = {nv12 ? data : data + static_cast<size_t>(height - 1) * stride,
                          nv12 ? data + static_cast<size_t>(width) * height : nullptr, nullptr, nullptr};
    int strides[4] = {nv12 ? stride : -stride, nv12 ? stride : 0, 0, 0};
    // NV12 of the same size is copied: libswscale's same-format path leaves the chroma plane wrong.
    if (nv12 && frame->format == AV_PIX_FMT_NV12 && frame->width == width && frame->height == height) {
        av_image_copy(planes, strides, const_cast<const uint8_t **>(frame->data), frame->linesize, AV_PIX_FMT_NV12,
                      width, height);
        return std::nullopt;
    }
    if (sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
        return scaleFailed;
    return std::nullopt;
}

// The converter writes (width + 1) / 2 chroma pairs a row, the layout keeps width / 2, so an odd
// size is converted aside and the rows that the layout holds are copied.
Status FrameConverter::oddNv12(const AVFrame *frame, uint8_t *data)
{
    const int width = target_.width, height = target_.height;
    if (Status failed = scaleAside(frame, width, height))
        return failed;
    uint8_t *to = data;
    for (int row = 0; row < height; ++row, to += width)
        std::memcpy(to, scratch_->data[0] + static_cast<size_t>(row) * scratch_->linesize[0], width);
    const int chromaBytes = (width / 2) * 2;
    for (int row = 0; row < height / 2; ++row, to += chromaBytes)
        std::memcpy(to, scratch_->data[1] + static_cast<size_t>(row) * scratch_->linesize[1], chromaBytes);
    std::memset(to, 0, data + frameBytes(target_) - to);
    return std::nullopt;
}

// Converts at the stored orientation aside, then turns it into the buffer.
Status FrameConverter::turned(const AVFrame *frame, uint8_t *data)
{
    const int width = target_.width, height = target_.height, rotation = target_.rotation;
    const int storedWidth = across(rotation) ? height : width, storedHeight = across(rotation) ? width : height;
    const bool nv12 = target_.layout == PixelLayout::Nv12;
    // NV12 of the stored size is turned as it is (libswscale's same-format path spoils its chroma).
    const bool asDecoded =
        nv12 && frame->format == AV_PIX_FMT_NV12 && frame->width == storedWidth && frame->height == storedHeight;
    if (!asDecoded)
        if (Status failed = scaleAside(frame, storedWidth, storedHeight))
            return failed;
    const AVFrame *from = asDecoded ? frame : scratch_.get();
    if (!nv12) {
        // Bottom row first: the turned picture is written upwards from the buffer's end.
        const int stride = width * 4;
        turnPlane(from->data[0], from->linesize[0], storedWidth, storedHeight, 4,
                  data + static_cast<size_t>(height - 1) * stride, -stride, width, height, rotation);
        return std::nullopt;
    }
    turnPlane(from->data[0], from->linesize[0], storedWidth, storedHeight, 1, data, width, width, height, rotation);
    uint8_t *chroma = data + static_cast<size_t>(width) * height;
    const int chromaWidth = width / 2, chromaHeight = height / 2;
    turnPlane(from->data[1], from->linesize[1], (storedWidth + 1) / 2, (storedHeight + 1) / 2, 2, chroma,
              chromaWidth * 2, chromaWidth, chromaHeight, rotation);
    uint8_t *end = chroma + static_cast<size_t>(chromaWidth) * 2 * chromaHeight;
    std::memset(end, 0, data + frameBytes(target_) - end);
    return std::nullopt;
}

}  // namespace orvalis::media
