#pragma once
// A camera that split its recording into chapter files (GX010042.MP4, GX020042.MP4, ...) plays
// them as one video: a concat list (FFmpeg's ffconcat) that names each file with its length, so
// each chapter's times follow on from the one before, with no gap and no frame twice. Sound and
// pictures both go through it, so --sync and the output's sound run on across the joins.

#include <string>
#include <vector>

namespace orvalis::app {

// The temporary list files of a run, removed when it ends.
class ChapterLists {
public:
    ChapterLists() = default;
    ~ChapterLists();
    ChapterLists(const ChapterLists &) = delete;
    ChapterLists &operator=(const ChapterLists &) = delete;
    // Writes a list of the files (each probed for its length); throws CommandError.
    std::string make(const std::vector<std::string> &files);

private:
    std::vector<std::string> paths_;
};

// The chapters that follow a first chapter by the usual action-camera naming (GX01nnnn.MP4 ->
// GX02nnnn.MP4, ..., also GH and GP; GOPRnnnn.MP4 -> GP01nnnn.MP4, ...), those that exist, in
// order. Empty for a name of another kind.
std::vector<std::string> followingChapters(const std::string &first);

}  // namespace orvalis::app
