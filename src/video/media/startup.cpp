/*
 * Keeps the process-wide start count that gates the media layer, and checks and converts paths for
 * opening.
 */
#include "video/media/startup.h"

#include "video/media/utf.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>

namespace orvalis::media {
namespace {

std::atomic<int> platformStartCount{0};

}  // namespace

int32_t startMediaPlatform()
{
    av_log_set_level(AV_LOG_QUIET);
    platformStartCount.fetch_add(1);
    return 0;
}

void stopMediaPlatform()
{
    int count = platformStartCount.load();
    // A failed exchange reloads count. If two stops meet at 1, one stores 0 and the other then
    // sees 0 and ends, so the count cannot go negative and swallow a later start.
    while (count > 0 && !platformStartCount.compare_exchange_weak(count, count - 1)) {
    }
}

bool mediaPlatformStarted() { return platformStartCount.load() > 0; }

Result<std::string> pathToOpen(const char16_t *path)
{
    if (!mediaPlatformStarted())
        return MediaError{Errc::NotStarted, "the media layer is not started"};
    std::string utf8;
    if (!path || !utf16ToUtf8(path, &utf8) || utf8.empty())
        return MediaError{Errc::InvalidPath, "the path is not valid UTF-16"};
    return utf8;
}

}  // namespace orvalis::media
