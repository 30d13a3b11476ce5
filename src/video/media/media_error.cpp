/*
 * Builds a diagnostic text from the attempted action, a colon and FFmpeg's description of the
 * error.
 */
#include "video/media/media_error.h"

extern "C" {
#include <libavutil/error.h>
}

namespace orvalis::media {

std::string ffmpegText(const char *doing, int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return std::string(doing) + ": " + text;
}

}  // namespace orvalis::media
