// `orvalis farm join`: the segments' video by stream copy, one after the other, with the sound
// written once for the whole length, and the 360 metadata.

#include "OrvalisEngine.h"
#include "support/console.h"
#include "inputs/engine_session.h"
#include "farm/farm_commands.h"
#include "farm/farm_parts.h"
#include "support/ffmpeg_owners.h"
#include "support/interrupt.h"
#include "inputs/camera_sources.h"
#include "inputs/chapter_list.h"
#include "inputs/media_probe.h"
#include "output/output_target.h"
#include "farm/plan_file.h"
#include "output/spherical_metadata.h"
#include "support/text.h"
#include "inputs/video_inputs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace orvalis::app {
namespace {

const CommandDescription &joinDescription()
{
    static const CommandDescription command{
        "farm join",
        "PLAN [options]",
        "Joins the segments of PLAN into its output, once every segment is complete.",
        "The video is copied as the segments hold it; the sound is written once for the whole length\n"
        "from the plan's camera, so the joins have no gap or click. The output appears under its name\n"
        "only when complete; once it is, the segments are removed. A segment that is missing, damaged,\n"
        "short, in another place or of another plan is named by its number, and inputs changed since\n"
        "the plan make the join refuse.\n",
        {
            {"yes", 'y', ValueKind::None, "", "replace the output if it exists"},
            {"keep-segments", 0, ValueKind::None, "", "keep the segments once joined (they are removed)"},
        }};
    return command;
}

// The sound of the whole stitch, written by the engine's own encoder exactly as one stitch
// writes it (copied or encoded, shifted by the camera's offset, frame by frame to the end), beside
// a tiny blank picture that the join leaves out.
// false when the camera has no sound.
bool writeSound(const FarmPlan &plan, const std::string &path)
{
    HeadlessGl gl;
    createGlContext(gl, true);
    MediaPlatform platform;
    // The videos opened as the segments open them (chapter lists made again).
    const ProjectSummary project = summarizeProject(plan.project);
    const CameraSources sources = assignVideos(plan.imageVideos, project, plan.project);
    ChapterLists chapterLists;
    const std::vector<VideoInput> inputs = openVideoInputs(sources, project, true, chapterLists);
    if (inputs.size() != plan.videos.size())
        throw CommandError("the project now assigns " + std::to_string(inputs.size()) + " videos, not the plan's " +
                           std::to_string(plan.videos.size()));
    // The encoder runs at the plan's rate, else at decoder 0's, as in the stitch.
    DecoderTable decoders(std::vector<DecoderOpen>{{inputs[0].path, inputs[0].track, inputs[0].upright}});
    const int type = encoderTypeOfCodec(plan.codec);
    const std::string &source = inputs[plan.audioCamera].path;
    const float offset = static_cast<float>(plan.offsets[plan.audioCamera] + plan.start);
    const bool besideAac = type == ENCODER_H264 || type == ENCODER_HEVC || type == ENCODER_HEVC_MAIN10;
    const MediaInfo &camera = inputs[plan.audioCamera].media;
    if (!camera.hasAudio)
        return false;
    const bool passThrough = besideAac && camera.audioCodec == "aac";
    constexpr int size = 64;
    setEncoderInput(ENCODER_INPUT_NV12);
    std::vector<uint8_t> blank(size * size, 16);
    blank.resize(size * size * 3 / 2, 128);
    {
        setEncoderFrameRate(plan.rateNumerator, plan.rateDenominator);
        Encoder encoder(path, size, size, !plan.halfRate, type, &source, offset, passThrough);
        setEncoderFrameRate(0, 0);
        for (long k = 0; k < plan.totalFrames; ++k) {
            if (!encodeFrame(blank.data()))
                throw CommandError("the encoder refused the sound at frame " + std::to_string(k));
            if (interruptRequested())
                throw Interrupted("interrupted; no output written");
        }
        if (!encoder.finalize())
            throw CommandError("the encoder could not complete the sound");
    }
    setEncoderInput(ENCODER_INPUT_RGB32);
    return true;
}

StereoArrangement stereoArrangementOf(int layout)
{
    if (layout == LAYOUT_TOP_BOTTOM)
        return StereoArrangement::TopBottom;
    if (layout == LAYOUT_SIDE_BY_SIDE)
        return StereoArrangement::SideBySide;
    return StereoArrangement::Mono;
}

struct Source {
    InputFormat input;
    int stream = -1;
};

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

class Joiner {
public:
    Joiner(const FarmPlan &plan, const std::string &destination, const std::string &sound)
        : plan_(plan), destination_(destination)
    {
        Source first = openSource(segmentPath(plan, 0), AVMEDIA_TYPE_VIDEO);
        AVStream *in = first.input->streams[first.stream];
        rate_ = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : in->r_frame_rate;
        if (rate_.num <= 0 || rate_.den <= 0)
            throw CommandError(segmentPath(plan, 0) + " says no frame rate");
        bool quickTime = extensionOf(destination) == ".mov";
        AVFormatContext *raw = nullptr;
        int code = avformat_alloc_output_context2(&raw, nullptr, quickTime ? "mp4" : nullptr, destination.c_str());
        if (code < 0 || !raw)
            throw CommandError("no muxer for " + plan.output + ": " + ffmpegError(code));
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
        if (canCarrySphericalMetadata(extensionOf(plan.output))) {
            std::string error = attachSphericalSideData(out, stereoArrangementOf(plan.layout));
            if (!error.empty())
                throw CommandError("cannot add the 360 metadata: " + error);
            marked_ = true;
        }
        if (!sound.empty()) {
            sound_ = openSource(sound, AVMEDIA_TYPE_AUDIO);
            soundPath_ = sound;
            audio_ = addStream(sound_.input->streams[sound_.stream]);
        }
        if ((code = avio_open(&output_->pb, destination.c_str(), AVIO_FLAG_WRITE)) < 0)
            throw CommandError("cannot write " + plan.output + ": " + ffmpegError(code));
        if ((code = avformat_write_header(output_.get(), nullptr)) < 0)
            throw CommandError("cannot start " + plan.output + ": " + ffmpegError(code));
    }
    ~Joiner() { avcodec_parameters_free(&firstParameters_); }
    Joiner(const Joiner &) = delete;
    Joiner &operator=(const Joiner &) = delete;

    bool marked() const { return marked_; }

    void run()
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

private:
    int addStream(const AVStream *in)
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

    static int64_t audioTime(const AVPacket *packet)
    {
        return packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    }

    // The next frame of the segments in order, its time made the output frame's own: segment k
    // starts at its first frame's slot, and each frame keeps its place within the segment. The
    // decode time keeps its own distance from the first frame's presentation too, so that frames
    // shown out of their coding order (B-frames) keep it, and the decode times run on across a
    // join (each segment starts its decoding as far ahead of its first frame as the one before).
    bool nextVideo(AVPacket *packet, Source &current, int &segment)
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
                ++framesInSegment_;
                return true;
            }
            if (framesInSegment_ != plan_.segments[segment].frames)
                throw CommandError("segment " + std::to_string(segment) + " changed while joining");
            current = Source{};
            ++segment;
        }
    }

    void write(AVPacket *packet, int stream)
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

    const FarmPlan &plan_;
    std::string destination_;
    OutputFormat output_;
    AVCodecParameters *firstParameters_ = nullptr;
    AVRational rate_{0, 1};
    Source sound_;
    std::string soundPath_;
    int video_ = -1, audio_ = -1;
    bool marked_ = false;
    int64_t segmentStart_ = AV_NOPTS_VALUE;
    long framesInSegment_ = 0;
    int64_t lastVideo_ = INT64_MIN;
    long written_ = 0;
};

}  // namespace

int farmJoinCommand(int argc, char **argv)
{
    ParsedArgs args = parseArguments(joinDescription(), argc, argv);
    if (args.has("help")) {
        printResult(helpText(joinDescription()));
        return 0;
    }
    showEngineOutput(args.has("verbose"));
    if (args.positionals().size() != 1)
        throw UsageError("farm join needs one plan");
    watchForInterrupt();
    const std::string planPath = args.positionals()[0];
    FarmPlan plan = readPlan(planPath);
    std::string changed = changedInputs(plan);
    if (!changed.empty())
        throw CommandError("the inputs changed since the plan was written (" + changed +
                           "); the segments may not show this footage: make a new plan and stitch it again");
    std::vector<std::string> problems = segmentProblems(plan);
    if (!problems.empty()) {
        std::string text = std::to_string(problems.size()) + " of " + std::to_string(plan.segments.size()) +
                           " segments cannot be joined:";
        for (const auto &problem : problems)
            text += "\n  " + problem;
        throw CommandError(text);
    }
    OutputTarget output(plan.output, args.has("yes"));
    std::string sound;
    if (plan.audioCamera >= 0) {
        std::string candidate = output.extraTemporaryPath("sound");
        if (writeSound(plan, candidate)) {
            sound = candidate;
        } else if (!args.has("quiet")) {
            printNote("note: camera " + std::to_string(plan.audioCamera) + "'s video has no sound; the output is silent");
        }
    }
    bool marked = false;
    {
        Joiner joiner(plan, output.temporaryPath(), sound);
        joiner.run();
        marked = joiner.marked();
    }
    output.commit(output.temporaryPath());
    if (!args.has("keep-segments"))
        for (size_t k = 0; k < plan.segments.size(); ++k)
            if (std::remove(segmentPath(plan, static_cast<int>(k)).c_str()) != 0)
                printNote("warning: cannot remove " + segmentPath(plan, static_cast<int>(k)) + ": " + std::strerror(errno));
    if (!args.has("quiet"))
        printNote("wrote " + plan.output + ": " + std::to_string(plan.totalFrames) + " frames from " +
                  std::to_string(plan.segments.size()) + " segments" + (sound.empty() ? "" : ", with sound") +
                  (marked ? ", marked as 360 video" : ""));
    return 0;
}

}  // namespace orvalis::app
