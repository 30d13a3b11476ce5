#include "video/media/media_file.h"

#include "video/media/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvalis::media {
namespace {

Status checkPath(const std::string &path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return MediaError{errno == EACCES ? Errc::AccessDenied : Errc::NotFound, path + ": " + std::strerror(errno)};
    if (!S_ISREG(info.st_mode))
        return MediaError{Errc::InvalidPath, path + ": not a regular file"};
    if (access(path.c_str(), R_OK) != 0)
        return MediaError{Errc::AccessDenied, path + ": " + std::strerror(errno)};
    return std::nullopt;
}

// Demuxers that accept almost any bytes (text shown as ANSI art, subtitles, raw data guessed
// from the extension alone): a file that only they take is not a media file for us.
bool isCatchAllDemuxer(const char *name)
{
    static const char *const names[] = {"tty", "bin", "xbin", "adf", "idf", "srt", "ass", "webvtt",
                                        "microdvd", "subviewer", "subviewer1", "jacosub", "data"};
    return std::any_of(std::begin(names), std::end(names), [name](const char *n) { return std::strcmp(n, name) == 0; });
}

// Positions the file on the key frame of a stream at or before target (stream units).
int seekTo(AVFormatContext *format, int streamIndex, int64_t target)
{
    const AVStream *stream = format->streams[streamIndex];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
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

Status seekStatus(int error)
{
    if (error < 0)
        return ffmpegError(Errc::Failed, "seek", error);
    return std::nullopt;
}

}  // namespace

Result<MediaFile> MediaFile::open(const char16_t *path)
{
    Result<std::string> checked = pathToOpen(path);
    if (!checked)
        return checked.error();
    const std::string &utf8 = *checked;
    if (Status refused = checkPath(utf8))
        return *refused;
    AVDictionary *options = nullptr;
    // Only local files: the "file:" prefix keeps a colon in the name from selecting a protocol.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // A concat list (a camera's chapter files played as one) names its files by absolute path,
    // which the concat demuxer's "safe" mode refuses; the whitelist above still keeps it local.
    av_dict_set(&options, "safe", "0", 0);
    AVFormatContext *opened = nullptr;
    const std::string url = "file:" + utf8;
    const int error = avformat_open_input(&opened, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (error < 0)
        return ffmpegError(Errc::NotMedia, utf8.c_str(), error);
    MediaFile file{InputFormatPtr(opened)};
    if (isCatchAllDemuxer(file.format_->iformat->name))
        return MediaError{Errc::NotMedia, utf8 + ": not a media file"};
    if (int found = avformat_find_stream_info(file.format_.get(), nullptr); found < 0)
        return ffmpegError(Errc::BadData, utf8.c_str(), found);
    if (file.nthStream(AVMEDIA_TYPE_VIDEO, 0) < 0 && file.nthStream(AVMEDIA_TYPE_AUDIO, 0) < 0)
        return MediaError{Errc::BadData, utf8 + ": no audio or video stream"};
    // A transport stream's clock starts wherever the recorder's clock stood; its first frame is
    // still the file's time 0, or camera offsets and seek targets would mean nothing.
    file.seeksByEstimate_ = file.format_->iformat->flags & AVFMT_TS_DISCONT;
    if (file.seeksByEstimate_ && file.format_->start_time != AV_NOPTS_VALUE)
        file.origin_ = toHundredNs(file.format_->start_time, av_get_time_base_q());
    return file;
}

int MediaFile::nthStream(AVMediaType kind, int n) const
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

PacketPtr MediaFile::nextPacket(int streamIndex)
{
    while (!exhausted_) {
        PacketPtr packet(av_packet_alloc());
        if (!packet)
            return nullptr;
        if (av_read_frame(format_.get(), packet.get()) < 0) {
            exhausted_ = true;
            break;
        }
        if (packet->stream_index == streamIndex)
            return packet;
    }
    return nullptr;
}

Status MediaFile::seek(int streamIndex, int64_t time)
{
    const AVRational base = format_->streams[streamIndex]->time_base;
    const int64_t target = fromHundredNs(time + origin_, base);
    exhausted_ = false;
    if (seeksByEstimate_)
        return seekByEstimate(streamIndex, target);
    return seekStatus(seekTo(format_.get(), streamIndex, target));
}

Status MediaFile::seekByEstimate(int streamIndex, int64_t target)
{
    // Transport and program streams have no index: they seek by estimate and may land after the
    // target. Step back, farther each time, until the first key packet is at or before it, then
    // land there once more so that the stream reads the packets looked at.
    int64_t back = fromHundredNs(10000000, format_->streams[streamIndex]->time_base);
    int64_t landing = target;
    for (int attempt = 0; attempt < 8; ++attempt, back *= 2) {
        if (seekTo(format_.get(), streamIndex, landing) < 0)
            break;
        const int64_t stamp = firstKeyStamp(streamIndex);
        exhausted_ = false;
        if (stamp == AV_NOPTS_VALUE || stamp <= target)
            return seekStatus(seekTo(format_.get(), streamIndex, landing));
        landing = target - back;
    }
    // The very start is at or before every target.
    return seekStatus(av_seek_frame(format_.get(), -1, 0, AVSEEK_FLAG_BYTE));
}

int64_t MediaFile::firstKeyStamp(int streamIndex)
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

std::optional<int64_t> MediaFile::duration() const
{
    if (format_->duration == AV_NOPTS_VALUE || format_->duration <= 0 ||
        format_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return std::nullopt;
    return toHundredNs(format_->duration, av_get_time_base_q());
}

}  // namespace orvalis::media
