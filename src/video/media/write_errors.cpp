#include "video/media/write_errors.h"

extern "C" {
#include <libavutil/error.h>
}

#include <mutex>

namespace orvalis::media {
namespace {

std::mutex guard;
std::string reason;

}  // namespace

void noteWriteError(int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    std::lock_guard<std::mutex> lock(guard);
    // The first failure is the cause; what follows it is only its consequence.
    if (reason.empty())
        reason = text;
}

void clearWriteError()
{
    std::lock_guard<std::mutex> lock(guard);
    reason.clear();
}

std::string lastWriteError()
{
    std::lock_guard<std::mutex> lock(guard);
    return reason;
}

}  // namespace orvalis::media
