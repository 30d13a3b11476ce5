/*
 * Refuses a path that notAFileReason() objects to, then lets FFmpeg open the rest and hands the
 * result over in an owning pointer.
 */
#include "support/media_open.h"

#include "support/file_kind.h"

namespace orvalis::app {

InputFormat openMediaInput(const std::string &path, std::string *error)
{
    if (std::string why = notAFileReason(path); !why.empty()) {
        *error = why;
        return nullptr;
    }
    AVFormatContext *raw = nullptr;
    AVDictionary *options = nullptr;
    // Chapter lists name their files by absolute path (see chapter_list.h).
    av_dict_set(&options, "safe", "0", 0);
    const int code = avformat_open_input(&raw, path.c_str(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether or not
    // the open succeeded.
    av_dict_free(&options);
    if (code < 0) {
        *error = ffmpegError(code);
        return nullptr;
    }
    return InputFormat(raw);
}

}  // namespace orvalis::app
