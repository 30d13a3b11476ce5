#include "video/media/muxer.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace orvalis::media {
namespace {

std::mutex reasonMutex;
std::string reason;  // guarded by reasonMutex

// The muxer of the file name's extension, any case; null for another.
const char *muxerNameForExtension(const std::string &path)
{
    const size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return nullptr;
    static const std::pair<const char *, const char *> table[] = {
        {"mp4", "mp4"}, {"m4v", "mp4"}, {"mov", "mov"}, {"mkv", "matroska"}, {"avi", "avi"}, {"asf", "asf"}, {"wmv", "asf"}};
    for (const auto &[extension, muxer] : table)
        if (strcasecmp(path.c_str() + dot + 1, extension) == 0)
            return muxer;
    return nullptr;
}

MediaError openError(const std::string &path, int error)
{
    Errc kind = Errc::Failed;
    if (error == AVERROR(ENOENT) || error == AVERROR(ENOTDIR))
        kind = Errc::NotFound;
    if (error == AVERROR(EACCES) || error == AVERROR(EPERM) || error == AVERROR(EROFS) || error == AVERROR(EISDIR))
        kind = Errc::AccessDenied;
    return ffmpegError(kind, path.c_str(), error);
}

// A failed write: its reason is kept for the host, and the file is broken from here on.
MediaError writeError(const char *doing, int error)
{
    std::lock_guard<std::mutex> lock(reasonMutex);
    // The first failure is the cause; what follows it is only its consequence.
    if (reason.empty())
        reason = ffmpegErrorText(error);
    return ffmpegError(Errc::WriteFailed, doing, error);
}

const MediaError notWriting{Errc::Failed, "the file is not being written"};

}  // namespace

std::string lastWriteError()
{
    std::lock_guard<std::mutex> lock(reasonMutex);
    return reason;
}

void clearWriteError()
{
    std::lock_guard<std::mutex> lock(reasonMutex);
    reason.clear();
}

const AVOutputFormat *containerFor(const std::string &utf8Path, Container container)
{
    const char *name = container == Container::Avi   ? "avi"
                       : container == Container::Asf ? "asf"
                       : container == Container::Mp4 ? "mp4"
                                                     : muxerNameForExtension(utf8Path);
    return name ? av_guess_format(name, nullptr, nullptr) : nullptr;
}

Status Muxer::create(const std::string &utf8Path, const AVOutputFormat *format)
{
    const MediaError noMemory{Errc::OutOfMemory, "no memory for the muxer"};
    if (!format)
        return MediaError{Errc::NotMedia, utf8Path + ": no container for the name"};
    AVFormatContext *made = nullptr;
    if (avformat_alloc_output_context2(&made, format, nullptr, nullptr) < 0 || !made)
        return noMemory;
    context_.reset(made);
    // The "file:" prefix keeps a path that looks like a URL from reaching another protocol.
    const std::string url = "file:" + utf8Path;
    // Fast start reads the file back by this name when the trailer moves the index forward.
    av_freep(&context_->url);
    context_->url = av_strdup(url.c_str());
    if (!context_->url) {
        context_.reset();
        return noMemory;
    }
    if (int error = avio_open(&context_->pb, url.c_str(), AVIO_FLAG_WRITE); error < 0) {
        context_.reset();
        return openError(utf8Path, error);
    }
    return std::nullopt;
}

bool Muxer::wantsGlobalHeader() const { return context_ && (context_->oformat->flags & AVFMT_GLOBALHEADER); }

bool Muxer::canHold(AVCodecID codec) const
{
    return context_ && avformat_query_codec(context_->oformat, codec, FF_COMPLIANCE_NORMAL) == 1;
}

bool Muxer::isIsoMedia() const
{
    if (!context_)
        return false;
    const char *name = context_->oformat->name;
    return std::strcmp(name, "mp4") == 0 || std::strcmp(name, "mov") == 0;
}

AVStream *Muxer::addStream()
{
    return context_ && !headerWritten_ ? avformat_new_stream(context_.get(), nullptr) : nullptr;
}

Status Muxer::writeHeader()
{
    if (!context_ || headerWritten_)
        return notWriting;
    // Fast start: the index goes before the frames (moved there when the trailer is written), so a
    // player over the network starts without fetching the whole file.
    AVDictionary *options = nullptr;
    if (isIsoMedia())
        av_dict_set(&options, "movflags", "+faststart", 0);
    const int error = avformat_write_header(context_.get(), &options);
    av_dict_free(&options);
    if (error < 0) {
        failed_ = true;
        return writeError("write the header", error);
    }
    headerWritten_ = true;
    return std::nullopt;
}

void Muxer::repairDecodeTime(AVPacket *packet, int streamIndex)
{
    if (lastDecodeTimes_.size() < context_->nb_streams)
        lastDecodeTimes_.resize(context_->nb_streams, AV_NOPTS_VALUE);
    int64_t &last = lastDecodeTimes_[static_cast<size_t>(streamIndex)];
    // x265 with B-frames can give the lone packet of a one-frame stream a decode time that is not
    // set (seen some 2^41 ticks before or after its presentation, by what memory held), which no
    // stream can have (the muxer refuses it): it follows the previous packet's decode time instead,
    // or its own presentation time when first.
    const bool impossible = packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE &&
                            (packet->dts > packet->pts || packet->dts < packet->pts - INT32_MAX);
    if (impossible)
        packet->dts = last == AV_NOPTS_VALUE ? packet->pts : std::min(packet->pts, last + 1);
    if (packet->dts != AV_NOPTS_VALUE)
        last = packet->dts;
}

Status Muxer::write(AVPacket *packet, AVRational timeBase, int streamIndex)
{
    std::lock_guard<std::mutex> lock(writing_);
    if (!headerWritten_ || streamIndex < 0 || streamIndex >= static_cast<int>(context_->nb_streams)) {
        av_packet_unref(packet);
        return notWriting;
    }
    if (failed_) {
        av_packet_unref(packet);
        return MediaError{Errc::WriteFailed, "an earlier write failed"};
    }
    if (packet->pts != AV_NOPTS_VALUE && packet->pts < 0 && !(context_->oformat->flags & AVFMT_TS_NEGATIVE)) {
        // Kept, it would make libavformat shift every stream later; the container's time line
        // starts at 0 instead, as the caller's video times do.
        av_packet_unref(packet);
        return std::nullopt;
    }
    AVStream *stream = context_->streams[streamIndex];
    packet->stream_index = streamIndex;
    av_packet_rescale_ts(packet, timeBase, stream->time_base);
    repairDecodeTime(packet, streamIndex);
    int error = av_interleaved_write_frame(context_.get(), packet);
    // The file's own buffer may have met the failure (a full disk) while the call succeeded.
    if (error >= 0 && context_->pb->error < 0)
        error = context_->pb->error;
    if (error < 0) {
        failed_ = true;
        return writeError("write a packet", error);
    }
    return std::nullopt;
}

Status Muxer::finish()
{
    std::lock_guard<std::mutex> lock(writing_);
    if (!headerWritten_)
        return notWriting;
    headerWritten_ = false;
    int error = failed_ ? 0 : av_write_trailer(context_.get());
    if (error >= 0 && context_->pb->error < 0)
        error = context_->pb->error;
    if (const int closed = avio_closep(&context_->pb); error >= 0)
        error = closed;
    if (error < 0) {
        failed_ = true;
        return writeError("finish the file", error);
    }
    if (failed_)
        return MediaError{Errc::WriteFailed, "an earlier write failed"};
    return std::nullopt;
}

Status encodeAndWrite(AVCodecContext *encoder, const AVFrame *frame, AVPacket *scratch, Muxer &muxer,
                      int streamIndex)
{
    if (int error = avcodec_send_frame(encoder, frame); error < 0)
        return ffmpegError(Errc::WriteFailed, "encode", error);
    for (;;) {
        const int result = avcodec_receive_packet(encoder, scratch);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return std::nullopt;
        if (result < 0)
            return ffmpegError(Errc::WriteFailed, "encode", result);
        if (Status failed = muxer.write(scratch, encoder->time_base, streamIndex))
            return failed;
    }
}

}  // namespace orvalis::media
