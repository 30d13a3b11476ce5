#pragma once
// What went wrong in the media layer: a kind the callers branch on, and the words that say why
// (FFmpeg's own, from av_strerror, where FFmpeg refused). Exports turn the kind into their
// result codes; nothing inside the layer deals in numbers.

#include "video/media/ffmpeg_ptr.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orvalis::media {

enum class Errc {
    NotStarted,      // used before the media start-up
    InvalidPath,     // not valid UTF-16, or not a regular file
    NotFound,        // no file at the path
    AccessDenied,    // the file cannot be opened or created
    NotMedia,        // no container FFmpeg reads, or one the layer cannot write
    BadData,         // the data cannot be decoded, or the file has no audio or video
    NoStream,        // the file lacks the stream asked for
    NoCodec,         // no decoder or encoder for the format
    BadFormat,       // a format or setting that cannot be used
    OutOfMemory,
    WriteFailed,     // the muxer or encoder refused data, or the disk did
    Failed,
};

struct MediaError {
    Errc kind = Errc::Failed;
    std::string text;
};

// FFmpeg's words for one of its error numbers, after what we were doing.
inline MediaError ffmpegError(Errc kind, const char *doing, int averror)
{
    return {kind, std::string(doing) + ": " + ffmpegErrorText(averror)};
}

// Success, or the error that stopped it.
using Status = std::optional<MediaError>;

// A value or the error that kept it from being made.
template <typename T>
class Result {
public:
    Result(T value) : held_(std::move(value)) {}
    Result(MediaError error) : held_(std::move(error)) {}
    explicit operator bool() const { return held_.index() == 0; }
    T &operator*() { return std::get<0>(held_); }
    T *operator->() { return &std::get<0>(held_); }
    const MediaError &error() const { return std::get<1>(held_); }
    // Moves the value into out, or gives the error.
    template <typename Out>
    Status moveInto(Out &out)
    {
        if (!*this)
            return error();
        out = std::move(std::get<0>(held_));
        return std::nullopt;
    }

private:
    std::variant<T, MediaError> held_;
};

}  // namespace orvalis::media
