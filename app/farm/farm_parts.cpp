/*
 * Looks after the files in a plan's segment folder: it clears what an older plan left, removes
 * partial files of one segment, and decides whether each finished segment may be joined. Files are
 * recognised by name alone when clearing, but by their stamp and frames when checking. The check
 * gives a list with one entry per segment, empty text meaning whole, and the readable report for
 * the join is made from that list. Clearing has to come before any segment of the new plan is
 * written, since it takes every file that matches.
 */
#include "farm/farm_parts.h"

#include "support/command_line.h"
#include "support/ffmpeg_owners.h"
#include "output/segment_stamp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace orvalis::app {
namespace {

// The length is compared first; for a shorter text the subtraction would wrap round to a huge
// position.
bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What a plan leaves in its folder: segments (and their partial files), task logs, the batch
// scripts and the job record.
bool isPlanFile(const std::string &name)
{
    // rfind with position 0 is a test for the start of the name. "segment-2-of-8.mp4" and
    // "segment-812_2.log" match, while "my-segment-2-of-8.mp4" does not. A name that matches
    // nothing here is left alone by prepareSegmentDir, so a new kind of plan file has to be added
    // to this test.
    if (name.rfind("segment-", 0) == 0 && (name.find("-of-") != std::string::npos || endsWith(name, ".log")))
        return true;
    if (name.rfind(".segment-", 0) == 0 && name.find(".partial-") != std::string::npos)
        return true;
    return (name.rfind("join-", 0) == 0 && endsWith(name, ".log")) || name == "segments.sbatch" ||
           name == "join.sbatch" || name == "jobs.json";
}

// Both ends are included: first frame 30 with 15 frames reads "frames 30-44".
std::string frameRange(const PlanSegment &segment)
{
    return "frames " + std::to_string(segment.firstFrame) + "-" +
           std::to_string(segment.firstFrame + segment.frames - 1);
}

// "" when the file is segment index of this plan, whole: its stamp names the plan and its place,
// and its frames are the ones the segment wrote (their count and digest), starting on a key frame.
// quick: the stamp alone, without reading the frames (for a status of a large plan).
std::string checkSegmentFile(const std::string &path, int index, const PlanSegment &segment, const FarmPlan &plan,
                             bool quick)
{
    // The tests run from cheap to costly, and the first that fails gives the answer. Most of the
    // texts start with a verb because segmentProblemList puts the path in front of them.
    SegmentStamp stamp;
    std::string problem = readSegmentStamp(path, &stamp);
    if (!problem.empty())
        return problem;
    if (stamp.plan != plan.fingerprint)
        return "was made for another plan (or this plan was changed since)";
    // Numbers count from 0, so in a plan of 8 segments the last is "7 of 8". This catches a file
    // that was renamed or copied to another segment's place.
    if (stamp.index != index || stamp.count != static_cast<int>(plan.segments.size()))
        return "is segment " + std::to_string(stamp.index) + " of " + std::to_string(stamp.count) + ", not " +
               std::to_string(index) + " of " + std::to_string(plan.segments.size());
    // The stamp is held against the plan here; further down the frames really read are held
    // against the stamp. Together they tie the content to the plan's frame range.
    if (stamp.frames != segment.frames)
        return "holds " + std::to_string(stamp.frames) + " frames, not " + std::to_string(segment.frames);
    if (quick)
        return "";
    long frames = 0;
    std::string digest;
    if (!(problem = readVideoDigest(path, &frames, &digest)).empty())
        return problem;
    if (frames != stamp.frames)
        return "holds " + std::to_string(frames) + " frames where it was written with " + std::to_string(stamp.frames);
    // The count can be right while the content is not, so the digest of the frames read must equal
    // the one stamped at writing.
    if (digest != stamp.video)
        return "is damaged: its frames are not the ones the segment wrote";
    {
        // A failed open frees the context itself, so ownership passes to InputFormat only after
        // success; from there every return closes the file.
        AVFormatContext *raw = nullptr;
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
            return "unreadable";
        InputFormat input(raw);
        if (avformat_find_stream_info(input.get(), nullptr) < 0)
            return "unreadable";
        const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodecParameters *parameters = input->streams[video]->codecpar;
        if (parameters->width != plan.width || parameters->height != plan.height)
            return "is " + std::to_string(parameters->width) + "x" + std::to_string(parameters->height) +
                   ", not the plan's " + std::to_string(plan.width) + "x" + std::to_string(plan.height);
    }
    return "";
}

}  // namespace

// Leaves the folder existing and free of plan files, or throws. Files of other kinds stay where
// they are.
void prepareSegmentDir(const FarmPlan &plan, bool overwrite)
{
    // Only the last folder of the path is made. A plain file of that name also gives EEXIST and is
    // caught by the opendir below.
    if (mkdir(plan.segmentDir.c_str(), 0755) != 0 && errno != EEXIST)
        throw CommandError("cannot make " + plan.segmentDir + ": " + std::strerror(errno));
    DIR *dir = opendir(plan.segmentDir.c_str());
    if (!dir)
        throw CommandError("cannot read " + plan.segmentDir + ": " + std::strerror(errno));
    // Names are collected first and removed later, so the folder does not change while it is read,
    // and without overwrite nothing has been touched when the refusal is thrown.
    std::vector<std::string> old;
    while (dirent *entry = readdir(dir))
        if (isPlanFile(entry->d_name))
            old.push_back(plan.segmentDir + "/" + entry->d_name);
    closedir(dir);
    if (old.empty())
        return;
    // Segments of another plan would otherwise be joined as this plan's.
    if (!overwrite)
        throw CommandError(plan.segmentDir + " holds segments or logs of an earlier plan; use -y to remove them");
    for (const auto &file : old)
        if (std::remove(file.c_str()) != 0)
            throw CommandError("cannot remove " + file + ": " + std::strerror(errno));
}

// Must not run while another try of the same segment is writing, as that try's partial file would
// match too. A folder that cannot be opened counts as nothing to remove.
int removeStalePartials(const FarmPlan &plan, int index)
{
    std::string name = segmentPath(plan, index);
    name = name.substr(name.find_last_of('/') + 1);
    const std::string ext = name.substr(name.find_last_of('.'));
    // For "segment-1-of-12.mp4" the prefix is ".segment-1-of-12.partial-". It holds the whole
    // number and count, so the partial files of segment 11 do not match.
    const std::string prefix = "." + name.substr(0, name.size() - ext.size()) + ".partial-";
    DIR *dir = opendir(plan.segmentDir.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> stale;
    while (dirent *entry = readdir(dir))
        if (std::string(entry->d_name).rfind(prefix, 0) == 0)
            stale.push_back(plan.segmentDir + "/" + entry->d_name);
    closedir(dir);
    int removed = 0;
    // Only files really removed are counted; one that cannot be removed is passed over without an
    // error.
    for (const auto &file : stale)
        removed += std::remove(file.c_str()) == 0 ? 1 : 0;
    return removed;
}

// The result has exactly one entry per segment, at the segment's own index; segmentStates and
// segmentProblems both rely on that, so whole segments get an empty entry instead of being left
// out.
std::vector<std::string> segmentProblemList(const FarmPlan &plan, bool quick)
{
    std::vector<std::string> problems;
    for (size_t k = 0; k < plan.segments.size(); ++k) {
        std::string path = segmentPath(plan, static_cast<int>(k));
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) {
            // A segment appears under its name only once complete, so a task that died or failed
            // leaves none.
            problems.push_back("missing (its task failed, died or has not run): " + path);
            continue;
        }
        std::string problem = checkSegmentFile(path, static_cast<int>(k), plan.segments[k], plan, quick);
        problems.push_back(problem.empty() ? "" : path + " " + problem);
    }
    return problems;
}

// Drops the empty entries, so the position in this list is no longer the segment's number; the
// number is written into the text instead.
std::vector<std::string> segmentProblems(const FarmPlan &plan)
{
    std::vector<std::string> problems;
    const std::vector<std::string> list = segmentProblemList(plan);
    for (size_t k = 0; k < list.size(); ++k)
        if (!list[k].empty())
            problems.push_back("segment " + std::to_string(k) + " (" + frameRange(plan.segments[k]) + "): " + list[k]);
    return problems;
}

}  // namespace orvalis::app
