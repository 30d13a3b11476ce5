#include "video/media/startup.h"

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
    while (count > 0 && !platformStartCount.compare_exchange_weak(count, count - 1)) {
    }
}

bool mediaPlatformStarted() { return platformStartCount.load() > 0; }

}  // namespace orvalis::media
