#include "video/media/startup.h"

#include "video/media/media_ids.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>

namespace orvalis::media {
namespace {

thread_local int componentInitCount = 0;
std::atomic<int> platformStartCount{0};

}  // namespace

HRESULT CoInitializeEx(void * /*reserved*/, uint32_t /*coInit*/)
{
    return componentInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (componentInitCount > 0)
        --componentInitCount;
}

HRESULT MFStartup(uint32_t version, uint32_t /*flags*/)
{
    if (version != MF_VERSION)
        return E_INVALIDARG;
    // FFmpeg's own log would print to the host's standard error; its words reach the host through
    // status codes and our diagnostics instead.
    av_log_set_level(AV_LOG_QUIET);
    platformStartCount.fetch_add(1);
    return S_OK;
}

HRESULT MFShutdown()
{
    int count = platformStartCount.load();
    while (count > 0 && !platformStartCount.compare_exchange_weak(count, count - 1)) {
    }
    return S_OK;
}

bool mediaPlatformStarted() { return platformStartCount.load() > 0; }

}  // namespace orvalis::media
