#include "farm/segment_joiner.h"

#include "OrvalisEngine.h"
#include "farm/farm_parts.h"
#include "output/spherical_metadata.h"
#include "support/command_line.h"
#include "support/interrupt.h"
#include "support/text.h"

#include <climits>
#include <cstring>

namespace orvalis::app {
namespace {

using Source = SegmentJoiner::Source;

StereoArrangement stereoArrangementOf(int layout)
{
    if (layout == LAYOUT_TOP_BOTTOM)
        return StereoArrangement::TopBottom;
    if (layout == LAYOUT_SIDE_BY_SIDE)
        return StereoArrangement::SideBySide;
    return StereoArrangement::Mono;
}

Source openSource(const std::string &path, AVMediaType kind)
{
    AVFormatContext *raw = nullptr;
    int code = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (code < 0)
        throw CommandError("cannot open " + path + ": " + ffmpegError(code));
    Source source{InputFormat(raw), -1};
    if ((code = avformat_find_stream_info(source.input.get(), nullptr)) < 0)
        throw CommandError("cannot read " + path + ": " + ffmpegError(code));
    source.stream = av_find_best_stream(source.input.get(), kind, -1, -1, nullptr, 0);
    if (source.stream < 0)
        throw CommandError(path + " has no " + (kind == AVMEDIA_TYPE_VIDEO ? "video" : "sound"));
    return source;
}

// Next packet of the source's stream, or false at its end.
bool readPacket(Source &source, AVPacket *packet, const std::string &path)
{
    for (;;) {
        int code = av_read_frame(source.input.get(), packet);
        if (code == AVERROR_EOF)
            return false;
        if (code < 0)
            throw CommandError("cannot read " + path + ": " + ffmpegError(code));
        if (packet->stream_index == source.stream)
            return true;
        av_packet_unref(packet);
    }
}

bool sameParameters(const AVCodecParameters *a, const AVCodecParameters *b)
{
    return a->codec_id == b->codec_id && a->width == b->width && a->height == b->height &&
           a->extradata_size == b->extradata_size &&
           (a->extradata_size == 0 || std::memcmp(a->extradata, b->extradata, a->extradata_size) == 0);
}

int64_t audioTime(const AVPacket *packet) { return packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts; }

}  // namespace

SegmentJoiner::SegmentJoiner(const FarmPlan &plan, const std::string &destination, const std::string &sound)
    : plan_(plan), destination_(destination)
{
    Source first = openSource(segmentPath(plan, 0), AVMEDIA_TYPE_VIDEO);
    AVStream *in = first.input->streams[first.stream];
    rate_ = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : in->r_frame_rate;
    if (rate_.num <= 0 || rate_.den <= 0)
        throw CommandError(segmentPath(plan, 0) + " says no frame rate");
    startOutput(in);
    if (!sound.empty()) {
        sound_ = openSource(sound, AVMEDIA_TYPE_AUDIO);
        soundPath_ = sound;
        audio_ = addStream(sound_.input->streams[sound_.stream]);
    }
    int code = avio_open(&output_->pb, destination.c_str(), AVIO_FLAG_WRITE);
    if (code < 0)
        throw CommandError("cannot write " + plan.output + ": " + ffmpegError(code));
    if ((code = avformat_write_header(output_.get(), nullptr)) < 0)
        throw CommandError("cannot start " + plan.output + ": " + ffmpegError(code));
}

SegmentJoiner::~SegmentJoiner() { avcodec_parameters_free(&firstParameters_); }

// The output's muxer and its video stream, as segment 0's stream in, marked as 360 video.
void SegmentJoiner::startOutput(const AVStream *in)
{
    bool quickTime = extensionOf(destination_) == ".mov";
    AVFormatContext *raw = nullptr;
    int code = avformat_alloc_output_context2(&raw, nullptr, quickTime ? "mp4" : nullptr, destination_.c_str());
    if (code < 0 || !raw)
        throw CommandError("no muxer for " + plan_.output + ": " + ffmpegError(code));
    output_.reset(raw);
    // The MP4/MOV muxer writes the spherical boxes only at this strictness.
    output_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    video_ = addStream(in);
    firstParameters_ = avcodec_parameters_alloc();
    if (!firstParameters_ || avcodec_parameters_copy(firstParameters_, in->codecpar) < 0)
        throw CommandError("out of memory");
    AVStream *out = output_->streams[video_];
    out->time_base = av_inv_q(rate_);
    out->avg_frame_rate = rate_;
    if (canCarrySphericalMetadata(extensionOf(plan_.output))) {
        std::string error = attachSphericalSideData(out, stereoArrangementOf(plan_.layout));
        if (!error.empty())
            throw CommandError("cannot add the 360 metadata: " + error);
        marked_ = true;
    }
}

void SegmentJoiner::run()
{
    Packet video(av_packet_alloc()), audio(av_packet_alloc());
    if (!video || !audio)
        throw CommandError("out of memory");
    bool haveAudio = audio_ >= 0 && readPacket(sound_, audio.get(), soundPath_);
    int segment = 0;
    Source current;
    bool haveVideo = nextVideo(video.get(), current, segment);
    // Interleaved by time as the muxer wants them, holding one packet of each at a time.
    while (haveVideo || haveAudio) {
        // Half a joined file is of no use: an interrupt leaves none (the output's partial
        // files go with the OutputTarget).
        if (interruptRequested())
            throw Interrupted("interrupted; no output written");
        bool takeVideo = haveVideo;
        if (haveVideo && haveAudio)
            takeVideo = av_compare_ts(video->dts, output_->streams[video_]->time_base, audioTime(audio.get()),
                                      sound_.input->streams[sound_.stream]->time_base) <= 0;
        if (takeVideo) {
            write(video.get(), video_);
            haveVideo = nextVideo(video.get(), current, segment);
        } else {
            av_packet_rescale_ts(audio.get(), sound_.input->streams[sound_.stream]->time_base,
                                 output_->streams[audio_]->time_base);
            write(audio.get(), audio_);
            haveAudio = readPacket(sound_, audio.get(), soundPath_);
        }
    }
    if (written_ != plan_.totalFrames)
        throw CommandError("joined " + std::to_string(written_) + " frames, not the plan's " +
                           std::to_string(plan_.totalFrames));
    int code = av_write_trailer(output_.get());
    if (code < 0)
        throw CommandError("cannot complete " + plan_.output + ": " + ffmpegError(code));
}

int SegmentJoiner::addStream(const AVStream *in)
{
    AVStream *out = avformat_new_stream(output_.get(), nullptr);
    if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
        throw CommandError("out of memory");
    // The segments' tag stays where this container knows it (NV12 in AVI needs its own); else
    // the muxer picks one.
    const AVCodecTag *const *tags = output_->oformat->codec_tag;
    unsigned tag = in->codecpar->codec_tag;
    if (!tags || av_codec_get_id(tags, tag) != in->codecpar->codec_id)
        out->codecpar->codec_tag = 0;
    out->time_base = in->time_base;
    return out->index;
}

// The next frame of the segments in order; false after the last segment's last frame.
bool SegmentJoiner::nextVideo(AVPacket *packet, Source &current, int &segment)
{
    for (;;) {
        if (!current.input) {
            if (segment >= static_cast<int>(plan_.segments.size()))
                return false;
            std::string path = segmentPath(plan_, segment);
            current = openSource(path, AVMEDIA_TYPE_VIDEO);
            if (!sameParameters(current.input->streams[current.stream]->codecpar, firstParameters_))
                throw CommandError("segment " + std::to_string(segment) +
                                   " was encoded with other settings than segment 0; it cannot be joined by copy");
            segmentStart_ = AV_NOPTS_VALUE;
            framesInSegment_ = 0;
        }
        if (readPacket(current, packet, segmentPath(plan_, segment))) {
            retime(packet, current, segment);
            ++framesInSegment_;
            return true;
        }
        if (framesInSegment_ != plan_.segments[segment].frames)
            throw CommandError("segment " + std::to_string(segment) + " changed while joining");
        current = Source{};
        ++segment;
    }
}

// The packet's time made the output frame's own: segment k starts at its first frame's slot, and
// each frame keeps its place within the segment. The decode time keeps its own distance from the
// first frame's presentation too, so that frames shown out of their coding order (B-frames) keep
// it, and the decode times run on across a join (each segment starts its decoding as far ahead
// of its first frame as the one before).
void SegmentJoiner::retime(AVPacket *packet, const Source &current, int segment)
{
    const AVRational from = current.input->streams[current.stream]->time_base;
    const AVRational frame = av_inv_q(rate_);
    int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (segmentStart_ == AV_NOPTS_VALUE)
        segmentStart_ = pts;
    const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : pts;
    auto slotOf = [&](int64_t time) {
        return av_rescale_q_rnd(time - segmentStart_, from, frame,
                                static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    };
    const int64_t slot = slotOf(pts), decodeSlot = slotOf(dts);
    if (slot < 0 || slot >= plan_.segments[segment].frames || decodeSlot > slot)
        throw CommandError("segment " + std::to_string(segment) + " has a frame outside its range");
    packet->pts = plan_.segments[segment].firstFrame + slot;
    packet->dts = plan_.segments[segment].firstFrame + decodeSlot;
    packet->duration = 1;
    packet->pos = -1;
}

void SegmentJoiner::write(AVPacket *packet, int stream)
{
    if (stream == video_) {
        if (packet->dts <= lastVideo_)
            throw CommandError("the segments' frames do not follow one another in decoding order");
        lastVideo_ = packet->dts;
        av_packet_rescale_ts(packet, av_inv_q(rate_), output_->streams[video_]->time_base);
        ++written_;
    }
    packet->stream_index = stream;
    int code = av_interleaved_write_frame(output_.get(), packet);
    if (code < 0)
        throw CommandError("cannot write " + plan_.output + ": " + ffmpegError(code));
}

}  // namespace orvalis::app
