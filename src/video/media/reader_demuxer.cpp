#include "video/media/reader_demuxer.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvalis::media {
namespace {

HRESULT checkPath(const std::string &path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return errno == EACCES ? E_ACCESS_DENIED : E_FILE_NOT_FOUND;
    if (!S_ISREG(info.st_mode))
        return E_INVALID_PATH;
    if (access(path.c_str(), R_OK) != 0)
        return E_ACCESS_DENIED;
    return S_OK;
}

// Demuxers that accept almost any bytes (text shown as ANSI art, subtitles, raw data guessed
// from the extension alone): a file that only they take is not a media file for us.
bool isCatchAllDemuxer(const char *name)
{
    static const char *const names[] = {"tty", "bin", "xbin", "adf", "idf", "srt", "ass", "webvtt",
                                        "microdvd", "subviewer", "subviewer1", "jacosub", "data"};
    for (const char *candidate : names)
        if (std::string(name) == candidate)
            return true;
    return false;
}

}  // namespace

HRESULT Demuxer::open(const std::string &path)
{
    if (HRESULT status = checkPath(path); FAILED(status))
        return status;
    AVDictionary *options = nullptr;
    // Only local files: the "file:" prefix keeps a colon in the name from selecting a protocol.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // A concat list (a camera's chapter files played as one) names its files by absolute path,
    // which the concat demuxer's "safe" mode refuses; the whitelist above still keeps it local.
    av_dict_set(&options, "safe", "0", 0);
    AVFormatContext *opened = nullptr;
    std::string url = "file:" + path;
    int error = avformat_open_input(&opened, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (error < 0)
        return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    format_.reset(opened);
    if (isCatchAllDemuxer(format_->iformat->name))
        return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    if (avformat_find_stream_info(format_.get(), nullptr) < 0)
        return MF_E_INVALID_FILE_FORMAT;
    if (firstStream(AVMEDIA_TYPE_VIDEO) < 0 && firstStream(AVMEDIA_TYPE_AUDIO) < 0)
        return MF_E_INVALID_FILE_FORMAT;
    // A transport stream's clock starts wherever the recorder's clock stood; its first frame is
    // still the file's time 0, or camera offsets and seek targets would mean nothing.
    seeksByEstimate_ = format_->iformat->flags & AVFMT_TS_DISCONT;
    if (seeksByEstimate_ && format_->start_time != AV_NOPTS_VALUE)
        origin_ = toHundredNs(format_->start_time, av_get_time_base_q());
    queues_.resize(format_->nb_streams);
    kept_.assign(format_->nb_streams, false);
    return S_OK;
}

int Demuxer::nthStream(AVMediaType kind, int n) const
{
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVStream *stream = format_->streams[i];
        if (stream->codecpar->codec_type != kind)
            continue;
        if (kind == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        if (n-- == 0)
            return static_cast<int>(i);
    }
    return -1;
}

void Demuxer::setKept(int streamIndex, bool kept)
{
    if (streamIndex < 0 || streamIndex >= static_cast<int>(kept_.size()))
        return;
    kept_[streamIndex] = kept;
    if (!kept)
        queues_[streamIndex].clear();
}

PacketPtr Demuxer::nextPacket(int streamIndex)
{
    auto &queue = queues_[streamIndex];
    if (!queue.empty()) {
        PacketPtr packet = std::move(queue.front());
        queue.pop_front();
        return packet;
    }
    while (!exhausted_) {
        PacketPtr packet(av_packet_alloc());
        if (!packet)
            return nullptr;
        // Any read error ends the data: a truncated or damaged file stops where it breaks.
        if (av_read_frame(format_.get(), packet.get()) < 0) {
            exhausted_ = true;
            break;
        }
        int index = packet->stream_index;
        if (index == streamIndex)
            return packet;
        if (index >= 0 && index < static_cast<int>(kept_.size()) && kept_[index])
            queues_[index].push_back(std::move(packet));
    }
    return nullptr;
}

void Demuxer::clearQueue(int streamIndex) { queues_[streamIndex].clear(); }

namespace {

// Positions the file on the key frame of a stream at or before target (stream units).
int seekTo(AVFormatContext *format, int streamIndex, int64_t target)
{
    const AVStream *stream = format->streams[streamIndex];
    int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // A time before the first frame means the first frame. Some demuxers (AVI) find no key frame
    // before it and refuse the seek, and a refused seek leaves the decoder where it was.
    target = std::max(target, start);
    int error = avformat_seek_file(format, streamIndex, INT64_MIN, target, target, 0);
    if (error < 0)
        error = av_seek_frame(format, streamIndex, target, AVSEEK_FLAG_BACKWARD);
    // Raw streams without an index can still go back to their start.
    if (error < 0 && target <= start)
        error = av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE);
    return error;
}

}  // namespace

HRESULT Demuxer::seek(int streamIndex, int64_t time)
{
    AVStream *stream = format_->streams[streamIndex];
    const int64_t target = streamStamp(time, stream->time_base);
    if (seeksByEstimate_)
        return seekByEstimate(streamIndex, target);
    int error = seekTo(format_.get(), streamIndex, target);
    restart();
    return error < 0 ? E_FAIL : S_OK;
}

HRESULT Demuxer::seekByEstimate(int streamIndex, int64_t target)
{
    // Transport and program streams have no index: they seek by estimate and may land after the
    // target. Step back, farther each time, until the first key packet is at or before it, then
    // land there once more so that the streams read the packets looked at.
    int64_t back = fromHundredNs(10000000, format_->streams[streamIndex]->time_base);
    int64_t landing = target;
    for (int attempt = 0; attempt < 8; ++attempt, back *= 2) {
        if (seekTo(format_.get(), streamIndex, landing) < 0)
            break;
        restart();
        int64_t stamp = firstKeyStamp(streamIndex);
        restart();
        if (stamp == AV_NOPTS_VALUE || stamp <= target)
            return seekTo(format_.get(), streamIndex, landing) < 0 ? E_FAIL : S_OK;
        landing = target - back;
    }
    // The very start is at or before every target.
    int error = av_seek_frame(format_.get(), -1, 0, AVSEEK_FLAG_BYTE);
    restart();
    return error < 0 ? E_FAIL : S_OK;
}

int64_t Demuxer::firstKeyStamp(int streamIndex)
{
    for (int looked = 0; looked < 1000; ++looked) {
        PacketPtr packet = nextPacket(streamIndex);
        if (!packet)
            break;
        if (packet->flags & AV_PKT_FLAG_KEY)
            return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    }
    return AV_NOPTS_VALUE;
}

void Demuxer::restart()
{
    for (auto &queue : queues_)
        queue.clear();
    exhausted_ = false;
}

int64_t Demuxer::duration() const
{
    if (format_->duration == AV_NOPTS_VALUE || format_->duration <= 0 ||
        format_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return -1;
    return toHundredNs(format_->duration, av_get_time_base_q());
}

bool Demuxer::seekable() const { return format_->pb && (format_->pb->seekable & AVIO_SEEKABLE_NORMAL); }

}  // namespace orvalis::media
