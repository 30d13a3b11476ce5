/*
 * Describes a video stream to the reader and turns its decoded frames into NV12 or bottom-up RGB32
 * samples of one fixed size. The constructor fills the native type from the codec parameters.
 * buildCurrentType checks a request and parks the resulting layout in pending_, which
 * resetConversion makes the active output_. From then on convert scales, recolours and turns a
 * frame into a buffer and passes it through a one-sample delay, so the sample that comes out
 * belongs to the frame before. drain gives the last one. The scaler, the frame kept aside and the
 * held sample carry over between frames until resetConversion drops them.
 */
#include "video/media/reader_video.h"

#include "video/media/media_ids.h"

#include "video/media/frame_rotation.h"

#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace orvalis::media {
namespace {

// Bytes past a buffer's current length that a vectorised converter may touch.
constexpr uint32_t converterSlack = 64;
// Keeps byte counts within 32 bits: the largest RGB32 frame, 16384 x 16384 x 4, takes
// 1,073,741,824 bytes.
constexpr uint32_t maxFrameSide = 16384;

// Codecs without a name of their own share OtherVideo, so two equal OtherVideo values do not prove
// the same codec; buildCurrentType therefore refuses to pass such a stream through.
Format videoSubtype(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_H264: return Format::H264;
    case AV_CODEC_ID_HEVC: return Format::Hevc;
    case AV_CODEC_ID_WMV1: return Format::Wmv1;
    default: return Format::OtherVideo;
    }
}

// The stream's colour as its codec parameters (the bitstream's, else the container's) say;
// "full" also when the decoder's format is a JPEG-range one.
void describeColour(const AVCodecParameters *parameters, MediaType *type)
{
    const AVPixelFormat format = static_cast<AVPixelFormat>(parameters->format);
    const bool jpegFormat = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
                            format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
                            format == AV_PIX_FMT_YUVJ411P;
    type->SetUINT32(Key::YuvMatrix, static_cast<uint32_t>(parameters->color_space));
    type->SetUINT32(Key::Range,
                    static_cast<uint32_t>(jpegFormat ? AVCOL_RANGE_JPEG : parameters->color_range));
    type->SetUINT32(Key::Transfer, static_cast<uint32_t>(parameters->color_trc));
    type->SetUINT32(Key::Primaries, static_cast<uint32_t>(parameters->color_primaries));
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(format);
    // The depth comes from the bitstream if it says so, else from the pixel format's first
    // component (10 for a 10-bit YUV format), else it is 8. The descriptor is null when the format
    // is unknown.
    uint32_t bits = parameters->bits_per_raw_sample > 0 ? static_cast<uint32_t>(parameters->bits_per_raw_sample) : 0;
    if (bits == 0 && descriptor)
        bits = static_cast<uint32_t>(descriptor->comp[0].depth);
    type->SetUINT32(Key::BitDepth, bits > 0 ? bits : 8);
}

// swscale's coefficients for a stream's matrix, BT.601 for anything it does not name.
const int *coefficientsOf(uint32_t space)
{
    return sws_getCoefficients(space == AVCOL_SPC_BT709        ? SWS_CS_ITU709
                               : space == AVCOL_SPC_BT2020_NCL || space == AVCOL_SPC_BT2020_CL ? SWS_CS_BT2020
                                                                                                : SWS_CS_ITU601);
}

class VideoStream final : public ReaderStream {
public:
    VideoStream(Demuxer &demuxer, int index, bool frameThreads, bool upright)
        : ReaderStream(demuxer, index, frameThreads)
    {
        MFCreateMediaType(native_.ReleaseAndGetAddressOf());
        const AVCodecParameters *parameters = stream_->codecpar;
        native_->SetFormat(Key::MajorType, Format::Video);
        native_->SetFormat(Key::Subtype, videoSubtype(parameters->codec_id));
        // The tag is announced whether or not frames are turned; rotation_ is what this stream
        // applies itself. A 1920 x 1080 stream tagged 90 is announced as 1080 x 1920 with upright,
        // and as 1920 x 1080 without it.
        const int tagged = displayRotation(stream_);
        native_->SetUINT32(Key::Rotation, static_cast<uint32_t>(tagged));
        rotation_ = upright ? tagged : 0;
        const bool across = rotation_ == 90 || rotation_ == 270;
        if (parameters->width > 0 && parameters->height > 0)
            MFSetAttributeSize(native_.Get(), Key::FrameSize, across ? parameters->height : parameters->width,
                               across ? parameters->width : parameters->height);
        AVRational rate = stream_->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            MFSetAttributeRatio(native_.Get(), Key::FrameRate, rate.num, rate.den);
            // One frame in 100 ns units, rounded to nearest: 30000/1001 frames a second gives
            // 333,667.
            frameDuration_ = av_rescale(10000000, rate.den, rate.num);
        }
        native_->SetUINT32(Key::InterlaceMode, MFVideoInterlace_Progressive);
        native_->SetUINT32(Key::Compressed, 1);
        describeColour(parameters, native_.Get());
        // The attribute holds 32 bits, so a larger rate is left out rather than cut short.
        if (parameters->bit_rate > 0 && parameters->bit_rate <= UINT32_MAX)
            native_->SetUINT32(Key::AverageBitRate, static_cast<uint32_t>(parameters->bit_rate));
        // Both pointers name one object here, so a change made through either shows in both.
        current_ = native_;
    }

protected:
    HRESULT buildCurrentType(MediaType *requested, MediaType *current, bool *decoded) override
    {
        // A request without a major type passes; only a different one is refused. The subtype is
        // mandatory.
        Format major = Format::None, subtype = Format::None, nativeSubtype = Format::None;
        if (SUCCEEDED(requested->GetFormat(Key::MajorType, &major)) && major != Format::Video)
            return MF_E_INVALIDMEDIATYPE;
        if (FAILED(requested->GetFormat(Key::Subtype, &subtype)))
            return MF_E_INVALIDMEDIATYPE;
        native_->GetFormat(Key::Subtype, &nativeSubtype);
        // Asking for the stream's own subtype means compressed packets, so the whole native type
        // is copied and other attributes of the request are ignored.
        if (subtype == nativeSubtype && subtype != Format::OtherVideo) {
            *decoded = false;
            return native_->CopyAllItems(current);
        }
        if (subtype != Format::Nv12 && subtype != Format::Rgb32)
            return MF_E_INVALIDMEDIATYPE;
        // The size is optional in a request and falls back to the native one, which is already the
        // turned size when frames come upright.
        uint32_t width = 0, height = 0;
        if (FAILED(MFGetAttributeSize(requested, Key::FrameSize, &width, &height)) &&
            FAILED(MFGetAttributeSize(native_.Get(), Key::FrameSize, &width, &height)))
            return MF_E_INVALIDMEDIATYPE;
        if (width == 0 || height == 0 || width > maxFrameSide || height > maxFrameSide)
            return MF_E_INVALIDMEDIATYPE;
        current->SetFormat(Key::MajorType, Format::Video);
        current->SetFormat(Key::Subtype, subtype);
        MFSetAttributeSize(current, Key::FrameSize, width, height);
        uint32_t numerator = 0, denominator = 0;
        if (SUCCEEDED(MFGetAttributeRatio(native_.Get(), Key::FrameRate, &numerator, &denominator)))
            MFSetAttributeRatio(current, Key::FrameRate, numerator, denominator);
        MFSetAttributeRatio(current, Key::PixelAspectRatio, 1, 1);
        current->SetUINT32(Key::InterlaceMode, MFVideoInterlace_Progressive);
        current->SetUINT32(Key::AllSamplesIndependent, 1);
        current->SetUINT32(Key::FixedSizeSamples, 1);
        // NV12 keeps the stream's matrix and range (the render converts it); RGB32 is converted with them.
        for (Key key : {Key::YuvMatrix, Key::Range, Key::Transfer, Key::Primaries,
                            Key::BitDepth}) {
            // An attribute that the native type lacks stays unset in the current type too.
            uint32_t value = 0;
            if (SUCCEEDED(native_->GetUINT32(key, &value)))
                current->SetUINT32(key, value);
        }
        // Only NV12 and RGB32 get this far and both have a row size, so the 0 is not reached. At
        // width 1920 the stride is 1920 for NV12 and 7680 for RGB32.
        current->SetUINT32(Key::DefaultStride, bytesPerRow(subtype, width).value_or(0));
        // The guess below uses the requested size: 1280 x 544 counts as BT.709, 720 x 576 as SMPTE
        // 170M. It goes into pending_ only; the YuvMatrix copied above stays as the stream tagged
        // it.
        uint32_t space = AVCOL_SPC_UNSPECIFIED, range = AVCOL_RANGE_UNSPECIFIED;
        native_->GetUINT32(Key::YuvMatrix, &space);
        native_->GetUINT32(Key::Range, &range);
        // An untagged stream is taken as players take it: BT.709 for HD pictures.
        if (space != AVCOL_SPC_BT709 && space != AVCOL_SPC_BT470BG && space != AVCOL_SPC_SMPTE170M &&
            space != AVCOL_SPC_BT2020_NCL && space != AVCOL_SPC_BT2020_CL)
            space = width >= 1280 || height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        // convert keeps working with output_ until resetConversion takes this over, so building a
        // type does not disturb frames in progress.
        pending_ = {subtype == Format::Nv12, static_cast<int>(width), static_cast<int>(height), space,
                    range == AVCOL_RANGE_JPEG};
        *decoded = true;
        return S_OK;
    }

    // The held sample belongs to the old position or layout and must not get its duration from a
    // frame after the reset. scratch_ has to go as well, because toNv12 and turned reuse it
    // without comparing its size or format with output_.
    void resetConversion() override
    {
        held_.Reset();
        output_ = pending_;
        scaler_.reset();
        scratch_.reset();
    }

    int64_t fallbackFrameDuration() const override { return frameDuration_; }

    // *sample must be null on entry: it is written only when a held sample is ready, and S_OK with
    // nothing written means that more input is needed. output_ has no size until resetConversion
    // has run once.
    HRESULT convert(AVFrame *frame, Sample **sample) override
    {
        if (frame->width <= 0 || frame->height <= 0 || frame->format < 0)
            return S_OK;  // nothing to show; read on
        const int width = output_.width, height = output_.height;
        const bool across = rotation_ == 90 || rotation_ == 270;
        // Every frame is scaled to the current type's size (before its turn), so a stream that
        // changes size mid-way still delivers buffers of the announced layout.
        scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, frame->height,
                                           static_cast<AVPixelFormat>(frame->format), across ? height : width,
                                           across ? width : height, output_.nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_BGRA,
                                           SWS_BILINEAR, nullptr, nullptr, nullptr));
        // sws_getCachedContext took over the old context and either reused or freed it, so nothing
        // is left to release when it gives null.
        if (!scaler_)
            return MF_E_INVALIDMEDIATYPE;
        // Has to follow the call above, since a newly made context starts with swscale's own
        // matrix and ranges.
        keepColour(static_cast<AVPixelFormat>(frame->format));
        // For 1920 x 1080 the length is 3,110,400 bytes as NV12 and 8,294,400 as RGB32. Adding 1
        // before halving rounds odd NV12 sizes up: 5 x 3 gives 23.
        const uint64_t pixels = static_cast<uint64_t>(width) * height;
        const uint32_t length = output_.nv12 ? static_cast<uint32_t>((pixels * 3 + 1) / 2)
                                             : static_cast<uint32_t>(pixels * 4);
        ComPtr<Sample> made;
        ComPtr<MediaBuffer> buffer;
        uint8_t *data = nullptr;
        if (HRESULT status = makeFrameSample(length, converterSlack, made.ReleaseAndGetAddressOf(), &data,
                                        buffer.ReleaseAndGetAddressOf());
            FAILED(status))
            return status;
        // Rotation is tested first because turned handles both output formats itself.
        HRESULT status = rotation_ != 0 ? turned(frame, data, length)
                         : output_.nv12   ? toNv12(frame, data, length)
                                          : toBottomUpBgra(frame, data);
        // Unlocked before the status is looked at, so that a failed conversion releases the lock
        // too.
        buffer->Unlock();
        if (FAILED(status))
            return status;
        // This duration is provisional: passOn replaces it when the next frame turns out to start
        // later.
        int64_t time = 0, duration = 0;
        frameTiming(frame, &time, &duration);
        made->SetSampleTime(time);
        if (duration > 0)
            made->SetSampleDuration(duration);
        made->setKeyFrame(true);
        passOn(std::move(made), sample);
        return S_OK;
    }

    // The last frame has no successor, so it keeps the duration it got in convert, if any. Detach
    // hands the reference to the caller and empties held_, so a second call gives no sample.
    HRESULT drain(Sample **sample) override
    {
        *sample = held_.Detach();
        return S_OK;
    }

private:
    // The layout that convert produces. Width and height are those of the delivered picture, after
    // any turn.
    struct Output {
        bool nv12 = true;
        int width = 0;
        int height = 0;
        uint32_t space = AVCOL_SPC_SMPTE170M;  // the matrix the delivered frames are in
        bool fullRange = false;
    };

    // NV12 keeps the stream's range (swscale would squeeze a JPEG-range format into 16..235) and
    // an RGB source is coded with the matrix the type announces; RGB32 is decoded with the
    // stream's matrix and range. Set only when swscale's differ, which is once per context.
    void keepColour(AVPixelFormat source)
    {
        int *inverse = nullptr, *table = nullptr, sourceRange = 0, destinationRange = 0, brightness = 0,
            contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(scaler_.get(), &inverse, &sourceRange, &table, &destinationRange, &brightness,
                                     &contrast, &saturation) < 0)
            return;
        const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(source);
        const bool rgbSource = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB);
        const int *wanted = coefficientsOf(output_.space);
        const int range = output_.fullRange ? 1 : 0;
        // RGB input counts as full range whatever the stream's tag says, and RGB32 output is full
        // range too. A limited-range YUV stream thus gives 0 to 0 for NV12 and 0 to 1 for RGB32,
        // while RGB input to limited NV12 gives 1 to 0.
        const int wantedSourceRange = rgbSource ? 1 : range;
        const int wantedDestinationRange = output_.nv12 ? range : 1;
        if (sourceRange == wantedSourceRange && destinationRange == wantedDestinationRange &&
            std::memcmp(inverse, wanted, 4 * sizeof(int)) == 0 && std::memcmp(table, wanted, 4 * sizeof(int)) == 0)
            return;
        // Brightness, contrast and saturation go back as they were read, so only the matrix and
        // the ranges change.
        sws_setColorspaceDetails(scaler_.get(), wanted, wantedSourceRange, wanted, wantedDestinationRange, brightness,
                                 contrast, saturation);
    }

    // A frame's span runs until the next frame starts. Variable-rate files often carry no
    // durations, or wrong ones, so each frame waits for the next, whose time gives its length.
    void passOn(ComPtr<Sample> made, Sample **sample)
    {
        // held_ is emptied into ready before the new sample takes its place, so exactly one sample
        // waits after each call. The first frame after a reset therefore gives nothing.
        ComPtr<Sample> ready = std::move(held_);
        held_ = std::move(made);
        if (!ready)
            return;
        int64_t start = 0, next = 0;
        ready->GetSampleTime(&start);
        held_->GetSampleTime(&next);
        // Starts of 0 and 400,000 give the first sample a duration of 400,000, or 40 ms. If time
        // stands still or runs backwards, the earlier duration stays.
        if (next > start)
            ready->SetSampleDuration(next - start);
        *sample = ready.Detach();
    }

    HRESULT toNv12(AVFrame *frame, uint8_t *data, uint32_t length)
    {
        const int width = output_.width, height = output_.height;
        if (width % 2 == 0 && height % 2 == 0) {
            // The UV plane follows the Y plane without a gap. At 1920 x 1080 it starts at byte
            // 2,073,600, and its rows are 1920 bytes as well, since 960 pairs take two bytes each.
            uint8_t *planes[4] = {data, data + static_cast<size_t>(width) * height, nullptr, nullptr};
            int strides[4] = {width, width, 0, 0};
            // NV12 of the same size is copied: libswscale's same-format path leaves the chroma
            // plane wrong.
            if (frame->format == AV_PIX_FMT_NV12 && frame->width == width && frame->height == height) {
                av_image_copy(planes, strides, const_cast<const uint8_t **>(frame->data), frame->linesize,
                              AV_PIX_FMT_NV12, width, height);
                return S_OK;
            }
            return sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) > 0
                       ? S_OK
                       : MF_E_INVALID_FILE_FORMAT;
        }
        // Odd sizes: the converter writes (width + 1) / 2 chroma pairs a row, the buffer keeps
        // width / 2, so convert aside and copy the rows that the layout holds.
        if (!scratch_) {
            scratch_.reset(av_frame_alloc());
            if (!scratch_)
                return E_OUTOFMEMORY;
            scratch_->format = AV_PIX_FMT_NV12;
            scratch_->width = width;
            scratch_->height = height;
            // The format and size must be set before this call, which allocates from them. On
            // failure scratch_ is cleared, or the next frame would find it non-null and convert
            // into a frame without planes.
            if (av_frame_get_buffer(scratch_.get(), 0) < 0) {
                scratch_.reset();
                return E_OUTOFMEMORY;
            }
        }
        if (sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, scratch_->data,
                      scratch_->linesize) <= 0)
            return MF_E_INVALID_FILE_FORMAT;
        uint8_t *to = data;
        // Copied row by row because linesize may be wider than the picture, while the sample's
        // rows are unpadded.
        for (int row = 0; row < height; ++row, to += width)
            std::memcpy(to, scratch_->data[0] + static_cast<size_t>(row) * scratch_->linesize[0], width);
        // For 5 x 3, Y takes 15 bytes and the single chroma row 4, which makes 19 of the 23 bytes;
        // the last 4 are zeroed, as a reused buffer may hold old data.
        const int chromaBytes = (width / 2) * 2;
        for (int row = 0; row < height / 2; ++row, to += chromaBytes)
            std::memcpy(to, scratch_->data[1] + static_cast<size_t>(row) * scratch_->linesize[1], chromaBytes);
        std::memset(to, 0, data + length - to);
        return S_OK;
    }

    // Converts at the stored orientation into a frame aside, then turns it into the buffer.
    HRESULT turned(AVFrame *frame, uint8_t *data, uint32_t length)
    {
        const int width = output_.width, height = output_.height;
        const bool across = rotation_ == 90 || rotation_ == 270;
        // A quarter turn swaps the sides: output of 1080 x 1920 is first converted at 1920 x 1080.
        // convert set the scaler up for this stored size.
        const int storedWidth = across ? height : width, storedHeight = across ? width : height;
        // NV12 of the stored size is turned as it is (libswscale's same-format path spoils its chroma).
        const bool asDecoded = output_.nv12 && frame->format == AV_PIX_FMT_NV12 && frame->width == storedWidth &&
                               frame->height == storedHeight;
        // rotation_ is fixed at construction, so a stream uses scratch_ either here or in toNv12,
        // never in both with different sizes.
        if (!asDecoded && !scratch_) {
            scratch_.reset(av_frame_alloc());
            if (!scratch_)
                return E_OUTOFMEMORY;
            scratch_->format = output_.nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_BGRA;
            scratch_->width = storedWidth;
            scratch_->height = storedHeight;
            if (av_frame_get_buffer(scratch_.get(), 0) < 0) {
                scratch_.reset();
                return E_OUTOFMEMORY;
            }
        }
        if (!asDecoded && sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, scratch_->data,
                                    scratch_->linesize) <= 0)
            return MF_E_INVALID_FILE_FORMAT;
        const AVFrame *from = asDecoded ? frame : scratch_.get();
        if (!output_.nv12) {
            // Bottom row first: the turned picture is written upwards from the buffer's end.
            const int stride = width * 4;
            // At 1080 x 1920 a row takes 4320 bytes, so the top row goes to byte 8,290,080 and
            // each following row lies 4320 bytes lower.
            turnPlane(from->data[0], from->linesize[0], storedWidth, storedHeight, 4,
                      data + static_cast<size_t>(height - 1) * stride, -stride, width, height, rotation_);
            return S_OK;
        }
        turnPlane(from->data[0], from->linesize[0], storedWidth, storedHeight, 1, data, width, width, height,
                  rotation_);
        uint8_t *chroma = data + static_cast<size_t>(width) * height;
        const int chromaWidth = width / 2, chromaHeight = height / 2;
        // Each UV pair moves as one two-byte unit, which keeps U and V together. Source sides are
        // rounded up and target sides down: a 5 x 3 output turned by 90 reads 2 x 3 pairs and
        // writes 2 x 1.
        turnPlane(from->data[1], from->linesize[1], (storedWidth + 1) / 2, (storedHeight + 1) / 2, 2, chroma,
                  chromaWidth * 2, chromaWidth, chromaHeight, rotation_);
        uint8_t *end = chroma + static_cast<size_t>(chromaWidth) * 2 * chromaHeight;
        std::memset(end, 0, data + length - end);
        return S_OK;
    }

    HRESULT toBottomUpBgra(AVFrame *frame, uint8_t *data)
    {
        const int stride = output_.width * 4;
        // Writing the rows with a negative stride puts the picture's bottom row first.
        uint8_t *planes[4] = {data + static_cast<size_t>(output_.height - 1) * stride, nullptr, nullptr, nullptr};
        // For 640 x 480 the top row is written at byte 1,226,240 and the bottom row at byte 0.
        int strides[4] = {-stride, 0, 0, 0};
        return sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) > 0
                   ? S_OK
                   : MF_E_INVALID_FILE_FORMAT;
    }

    // In 100 ns units; 0 when the container gives no usable average rate.
    int64_t frameDuration_ = 0;
    int rotation_ = 0;  // clockwise degrees each frame is turned
    Output pending_;
    Output output_;
    SwsPtr scaler_;
    // Made on first need and reused by later frames; stays null while frames can be written
    // straight into the sample's buffer.
    FramePtr scratch_;
    ComPtr<Sample> held_;  // decoded, waiting for the next frame's time
};

}  // namespace

// The stream keeps a reference to demuxer, which must outlive it.
std::unique_ptr<ReaderStream> makeVideoStream(Demuxer &demuxer, int index, bool frameThreads, bool upright)
{
    return std::make_unique<VideoStream>(demuxer, index, frameThreads, upright);
}

}  // namespace orvalis::media
