/*
 * Turns the user's video arguments, or without any the names in the project, into a list of
 * distinct videos and an index per image. Arguments are parsed first, then matched to images by
 * count or by name, and last merged by file identity. Whether a name exists on disk decides how it
 * is read, so the same text can give different results in different folders. addFollowingChapters
 * works on the finished result and extends only the file lists.
 */
#include "inputs/camera_sources.h"

#include "inputs/chapter_list.h"
#include "support/command_line.h"
#include "support/text.h"

#include <cctype>
#include <sys/stat.h>

namespace orvalis::app {
namespace {

// Follows symbolic links and accepts whatever exists and is not a folder, so pipes and devices
// pass too.
bool isFile(const std::string &path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

// Device and inode where the file exists, so that two names of one file count as one; else the name.
std::string identity(const std::string &path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) == 0)
        return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    // The prefix keeps a missing file's name from matching a device and inode pair such as
    // "66:1234".
    return "name:" + path;
}

// The key holds the track and the files in play order, but not the label: track 1 of one file
// gives "#1|66:1234". Two tracks of one file therefore stay separate videos.
std::string identity(const VideoSource &video)
{
    std::string key = "#" + std::to_string(video.track);
    for (const auto &file : video.files)
        key += "|" + identity(file);
    return key;
}

std::string folderOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    // "cam.txt" gives ".", "a/cam.txt" gives "a", and "/cam.txt" gives "/" rather than an empty
    // name.
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// A project's image name as a path: relative names are relative to the project's folder. Names
// written on Windows (C:\footage\cam0.mp4) are looked for by their last part beside the project.
std::string resolveName(const std::string &name, const std::string &projectPath)
{
    std::string path = !name.empty() && name[0] == '/' ? name : folderOf(projectPath) + "/" + name;
    if (isFile(path))
        return path;
    size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos) {
        std::string beside = folderOf(projectPath) + "/" + name.substr(cut + 1);
        if (isFile(beside))
            return beside;
    }
    // The first guess is returned although it is not a file, so that the caller can name it in its
    // message.
    return path;
}

std::string count(size_t n, const std::string &word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::vector<VideoSource> fromProjectNames(const ProjectSummary &project, const std::string &projectPath)
{
    std::vector<VideoSource> videos;
    std::string missing;
    for (size_t i = 0; i < project.images.size(); ++i) {
        const std::string &name = project.images[i].name;
        if (name.empty())
            throw UsageError(projectPath + ": image " + std::to_string(i) +
                             " names no file; give the videos after the project, one per image");
        std::string path = resolveName(name, projectPath);
        // Missing files are gathered so that one error lists them all, whereas an empty name stops
        // the loop at once.
        if (!isFile(path))
            missing += (missing.empty() ? "" : ", ") + path + " (image " + std::to_string(i) + ")";
        videos.push_back(VideoSource{path, {path}, 0});
    }
    if (!missing.empty())
        throw CommandError("no videos given, and the files that " + projectPath +
                           " names for its images are missing: " + missing);
    return videos;
}

}  // namespace

VideoSource parseVideoArgument(const std::string &text)
{
    VideoSource video;
    video.label = text;
    std::string body = text;
    if (!isFile(text)) {
        size_t hash = text.rfind('#');
        // One to five characters may follow the hash, which keeps std::stoi far from overflow:
        // "a.mp4#1" gives track 1, while "a#123456" stays a plain name.
        if (hash != std::string::npos && hash + 1 < text.size() && hash + 6 >= text.size()) {
            bool digits = true;
            for (size_t i = hash + 1; i < text.size(); ++i)
                digits = digits && std::isdigit(static_cast<unsigned char>(text[i]));
            if (digits) {
                video.track = std::stoi(text.substr(hash + 1));
                body = text.substr(0, hash);
            }
        }
    }
    // Commas split only a name that is not itself a file. The track is already cut off here, so
    // "a.mp4,b.mp4#1" becomes two files and track 1.
    if (!isFile(body) && body.find(',') != std::string::npos) {
        for (const auto &piece : split(body, ','))
            if (piece.empty())
                throw UsageError("'" + text + "': a list of chapter files has an empty name");
        video.files = split(body, ',');
    } else {
        video.files = {body};
    }
    return video;
}

CameraSources assignVideos(const std::vector<std::string> &given, const ProjectSummary &project,
                           const std::string &projectPath)
{
    const size_t images = project.images.size();
    std::vector<VideoSource> perImage;  // before sharing
    if (given.empty()) {
        perImage = fromProjectNames(project, projectPath);
    } else {
        std::vector<VideoSource> parsed;
        for (const auto &text : given)
            parsed.push_back(parseVideoArgument(text));
        // Surplus videos are kept, so videoOfImage can come out longer than the image list;
        // cameraVideosOf compares its size for that reason.
        if (parsed.size() >= images || images == 0) {
            perImage = parsed;
        } else {
            // Fewer videos than images: one per distinct file the images name, else one for all.
            std::vector<std::string> names;
            // Holds, for each image, the index of its name among the distinct names. Images naming
            // a, b, a get 0, 1, 0, so two given videos v and w are dealt out as v, w, v.
            std::vector<size_t> group(images);
            bool named = true;
            for (size_t i = 0; i < images; ++i) {
                const std::string &name = project.images[i].name;
                named = named && !name.empty();
                size_t g = 0;
                while (g < names.size() && names[g] != name)
                    ++g;
                if (g == names.size())
                    names.push_back(name);
                group[i] = g;
            }
            if (named && names.size() == parsed.size()) {
                for (size_t i = 0; i < images; ++i)
                    perImage.push_back(parsed[group[i]]);
            } else if (parsed.size() == 1) {
                perImage.assign(images, parsed[0]);
            } else {
                throw UsageError(projectPath + ": the project describes " + count(images, "image") +
                                 (named ? " naming " + count(names.size(), "different file") : std::string()) +
                                 " but " + count(parsed.size(), "video") +
                                 (parsed.size() == 1 ? " was" : " were") +
                                 " given; give one video per image" + (named ? " or per file" : "") +
                                 ", in the project's order");
            }
        }
    }
    // Images that name one video share its decoder.
    CameraSources sources;
    // Runs parallel to sources.videos, so a key's position is also the video's index. Where
    // several images share a video, the label met first is kept.
    std::vector<std::string> keys;
    for (const auto &video : perImage) {
        std::string key = identity(video);
        size_t at = 0;
        while (at < keys.size() && keys[at] != key)
            ++at;
        if (at == keys.size()) {
            keys.push_back(key);
            sources.videos.push_back(video);
        }
        sources.videoOfImage.push_back(static_cast<int>(at));
    }
    return sources;
}

// followingChapters returns its whole list before the loop appends, so growing files cannot
// disturb the iteration. The videos keep their number and order, so the indexes in videoOfImage
// stay valid. A video given as a list is left as it is.
void addFollowingChapters(CameraSources &sources)
{
    for (VideoSource &video : sources.videos)
        if (video.files.size() == 1)
            for (const std::string &next : followingChapters(video.files[0]))
                video.files.push_back(next);
}

}  // namespace orvalis::app
