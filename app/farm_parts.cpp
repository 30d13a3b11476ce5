#include "farm_parts.h"

#include "command_line.h"
#include "ffmpeg_owners.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace orvalis::app {
namespace {

bool isSegmentName(const std::string &name)
{
    return name.rfind("segment-", 0) == 0 && name.find("-of-") != std::string::npos;
}

std::string frameRange(const PlanSegment &segment)
{
    return "frames " + std::to_string(segment.firstFrame) + "-" +
           std::to_string(segment.firstFrame + segment.frames - 1);
}

// "" when the file holds exactly the planned frames, starting on a key frame.
std::string checkSegmentFile(const std::string &path, const PlanSegment &segment, const FarmPlan &plan)
{
    AVFormatContext *raw = nullptr;
    int code = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (code < 0)
        return "unreadable (" + ffmpegError(code) + ")";
    InputFormat input(raw);
    if ((code = avformat_find_stream_info(input.get(), nullptr)) < 0)
        return "unreadable (" + ffmpegError(code) + ")";
    int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0)
        return "has no video";
    const AVCodecParameters *parameters = input->streams[video]->codecpar;
    if (parameters->width != plan.width || parameters->height != plan.height)
        return "is " + std::to_string(parameters->width) + "x" + std::to_string(parameters->height) + ", not the plan's " +
               std::to_string(plan.width) + "x" + std::to_string(plan.height);
    Packet packet(av_packet_alloc());
    if (!packet)
        return "out of memory";
    long frames = 0;
    bool keyFirst = false;
    while ((code = av_read_frame(input.get(), packet.get())) >= 0) {
        if (packet->stream_index == video) {
            if (frames == 0)
                keyFirst = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            ++frames;
        }
        av_packet_unref(packet.get());
    }
    if (code != AVERROR_EOF)
        return "damaged (" + ffmpegError(code) + " after " + std::to_string(frames) + " frames)";
    if (frames != segment.frames)
        return "holds " + std::to_string(frames) + " frames, not " + std::to_string(segment.frames);
    if (!keyFirst)
        return "does not start with a key frame";
    return "";
}

}  // namespace

void prepareSegmentDir(const FarmPlan &plan, bool overwrite)
{
    if (mkdir(plan.segmentDir.c_str(), 0755) != 0 && errno != EEXIST)
        throw CommandError("cannot make " + plan.segmentDir + ": " + std::strerror(errno));
    DIR *dir = opendir(plan.segmentDir.c_str());
    if (!dir)
        throw CommandError("cannot read " + plan.segmentDir + ": " + std::strerror(errno));
    std::vector<std::string> old;
    while (dirent *entry = readdir(dir))
        if (isSegmentName(entry->d_name))
            old.push_back(plan.segmentDir + "/" + entry->d_name);
    closedir(dir);
    if (old.empty())
        return;
    // Segments of another plan would otherwise be joined as this plan's.
    if (!overwrite)
        throw CommandError(plan.segmentDir + " holds segments of an earlier plan; use -y to remove them");
    for (const auto &file : old)
        if (std::remove(file.c_str()) != 0)
            throw CommandError("cannot remove " + file + ": " + std::strerror(errno));
}

std::vector<std::string> segmentProblems(const FarmPlan &plan)
{
    std::vector<std::string> problems;
    for (size_t k = 0; k < plan.segments.size(); ++k) {
        const PlanSegment &segment = plan.segments[k];
        std::string path = segmentPath(plan, static_cast<int>(k));
        std::string label = "segment " + std::to_string(k) + " (" + frameRange(segment) + ")";
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) {
            // A segment appears under its name only once complete, so a task that died or failed
            // leaves none.
            problems.push_back(label + ": missing (its task failed, died or has not run): " + path);
            continue;
        }
        std::string problem = checkSegmentFile(path, segment, plan);
        if (!problem.empty())
            problems.push_back(label + ": " + path + " " + problem);
    }
    return problems;
}

}  // namespace orvalis::app
