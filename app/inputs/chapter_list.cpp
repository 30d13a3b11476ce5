/*
 * Finds the later chapters of a split recording by file name, and writes chapter files into a
 * temporary FFmpeg concat list that plays them as one. The two jobs are independent: the search
 * only looks at names on disk, while make also probes each file for its length. A path from make
 * is good only while its ChapterLists object lives, because the destructor deletes the lists.
 */
#include "inputs/chapter_list.h"

#include "support/command_line.h"
#include "inputs/media_probe.h"
#include "support/text.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace orvalis::app {
namespace {

// Inside single quotes nothing is special but the quote itself, which closes, escapes and reopens.
std::string singleQuoted(const std::string &path)
{
    // The name o'clock becomes 'o'\''clock'.
    std::string text = "'";
    for (char c : path)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

bool exists(const std::string &path)
{
    // With an error code passed in, a failed lookup gives false instead of an exception.
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

bool digits(const std::string &text)
{
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return !text.empty();
}

}  // namespace

ChapterLists::~ChapterLists()
{
    for (const auto &path : paths_)
        std::remove(path.c_str());
}

std::string ChapterLists::make(const std::vector<std::string> &files)
{
    std::string list = "ffconcat version 1.0\n";
    for (const auto &file : files) {
        // The list is read line by line: a line break in a name would start a directive of its own.
        if (file.find_first_of("\r\n") != std::string::npos)
            throw CommandError(shownName(file) + ": a chapter's name must not hold a line break");
        MediaInfo info = requireVideo(file);
        if (info.videoDuration <= 0)
            throw CommandError(file + ": a chapter must say how long it is, and this one does not");
        std::error_code ignored;
        // FFmpeg resolves relative names against the list's own folder, here the temporary one, so
        // the names must be absolute.
        std::string absolute = std::filesystem::absolute(file, ignored).string();
        char length[32];
        std::snprintf(length, sizeof length, "%.6f", info.videoDuration);
        list += "file " + singleQuoted(absolute) + "\nduration " + length + "\n";
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-chapters-XXXXXX.ffconcat").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The 9 is the length of ".ffconcat". mkstemps overwrites the six X before it, which is why
    // the name sits in a writable, null-terminated buffer.
    int fd = mkstemps(name.data(), 9);
    if (fd < 0)
        throw CommandError("cannot make a chapter list in " + std::filesystem::temp_directory_path().string());
    close(fd);
    // Recorded before the writing, so that the file is removed even when the write fails.
    paths_.push_back(name.data());
    std::ofstream out(name.data());
    out << list;
    // Flushing brings a write error such as a full disk to light here; a failed open ends in this
    // test too.
    if (!out.flush())
        throw CommandError("cannot write the chapter list " + std::string(name.data()));
    return name.data();
}

std::vector<std::string> followingChapters(const std::string &first)
{
    std::filesystem::path path(first);
    std::string name = path.filename().string();
    std::string extension = path.extension().string();
    std::string stem = name.substr(0, name.size() - extension.size());
    std::string prefix, number;
    int chapter = 0;
    if (stem.size() == 8 && stem.compare(0, 4, "GOPR") == 0 && digits(stem.substr(4))) {
        prefix = "GP";  // the first chapter of the older naming; the next are GP01nnnn, GP02nnnn...
        number = stem.substr(4);
        chapter = 0;
    } else if (stem.size() == 8 && stem[0] == 'G' && (stem[1] == 'X' || stem[1] == 'H' || stem[1] == 'P') &&
               digits(stem.substr(2))) {
        prefix = stem.substr(0, 2);
        // GX010042 splits into GX, chapter 1 and 0042, so the search begins at GX020042.
        chapter = std::atoi(stem.substr(2, 2).c_str());
        number = stem.substr(4);
    } else {
        return {};
    }
    std::vector<std::string> chapters;
    // The name has room for two digits, hence 99. The search ends at the first gap: if chapters 02
    // and 04 follow 01, only 02 is returned.
    for (int next = chapter + 1; next <= 99; ++next) {
        char part[12];
        std::snprintf(part, sizeof part, "%02d", next);
        std::string candidate = (path.parent_path() / (prefix + part + number + extension)).string();
        if (!exists(candidate))
            break;
        chapters.push_back(candidate);
    }
    return chapters;
}

}  // namespace orvalis::app
