/*
 * Reads a video's properties through libavformat, without decoding for the engine. probeMedia
 * gathers what it can and reports failure in the returned struct; requireVideo runs it and turns
 * whatever makes the file unusable as camera footage into a CommandError.
 */
#include "inputs/media_probe.h"

#include "support/command_line.h"
#include "support/ffmpeg_owners.h"
#include "support/media_open.h"
#include "video/media/frame_rotation.h"

#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace orvalis::app {

MediaInfo probeMedia(const std::string &path, int track)
{
    MediaInfo info;
    InputFormat input = openMediaInput(path, &info.error);
    if (!input)
        return info;
    // Containers without a full header reveal codec parameters and rates only after some packets
    // are read, so this comes before any stream field is used.
    int code = avformat_find_stream_info(input.get(), nullptr);
    if (code < 0) {
        info.error = "cannot read its streams: " + ffmpegError(code);
        return info;
    }
    info.opened = true;
    // An unknown duration is a negative marker in FFmpeg, so the test leaves it at 0.
    if (input->duration > 0)
        info.duration = input->duration / static_cast<double>(AV_TIME_BASE);
    int video = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *stream = input->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        // Counts on after the match, so videoTracks ends as the total that requireVideo quotes. A
        // track number that is too high or negative leaves video at -1.
        if (info.videoTracks++ == track)
            video = static_cast<int>(i);
    }
    if (video >= 0) {
        const AVStream *stream = input->streams[video];
        info.hasVideo = true;
        info.width = stream->codecpar->width;
        info.height = stream->codecpar->height;
        info.videoCodec = avcodec_get_name(stream->codecpar->codec_id);
        // An image (whatever its name says) or a cover picture is one frame, not footage.
        const std::string demuxer = input->iformat->name;
        // Image demuxers are named like "png_pipe", hence the test of the last five characters.
        info.still = demuxer == "image2" || (demuxer.size() > 5 && demuxer.compare(demuxer.size() - 5, 5, "_pipe") == 0) ||
                     (stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
        info.rotation = media::displayRotation(stream);
        // Ticks times the time base: 900000 ticks of 1/90000 are 10 seconds.
        info.videoDuration = stream->duration > 0 ? stream->duration * av_q2d(stream->time_base) : info.duration;
        if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
            info.frameRate = av_q2d(stream->avg_frame_rate);
        // The base rate is the finest that times all frames; an average well off it means the
        // frames are of unequal lengths.
        AVRational base = stream->r_frame_rate;
        // The margin is 1 percent: base 30 against average 29.5 differs by 0.5, more than 0.295,
        // so the rate counts as variable.
        if (info.frameRate > 0 && base.num > 0 && base.den > 0)
            info.variableRate = std::fabs(av_q2d(base) - info.frameRate) > 0.01 * info.frameRate;
    }
    int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio >= 0) {
        info.hasAudio = true;
        info.audioCodec = avcodec_get_name(input->streams[audio]->codecpar->codec_id);
    }
    return info;
}

// The checks run from the broadest cause to the narrowest, so the message names the first thing
// wrong; size and still are meaningful only once hasVideo holds.
MediaInfo requireVideo(const std::string &path, int track)
{
    MediaInfo info = probeMedia(path, track);
    if (!info.opened)
        throw CommandError(path + ": cannot open video: " + info.error);
    if (!info.hasVideo && info.videoTracks > 0)
        throw CommandError(path + ": has no video track " + std::to_string(track) + " (its tracks are 0 to " +
                           std::to_string(info.videoTracks - 1) + ")");
    if (!info.hasVideo)
        throw CommandError(path + ": cannot open video: it has no video stream");
    if (info.width <= 0 || info.height <= 0)
        throw CommandError(path + ": cannot open video: its frame size is unknown");
    if (info.still)
        throw CommandError(path + ": is a still picture (" + info.videoCodec +
                           "), not a video; every camera needs its footage as a video");
    return info;
}

}  // namespace orvalis::app
