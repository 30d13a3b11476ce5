#include "video/media/thread_budget.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace orvalis::media {
namespace {

std::atomic<int> share{1};

// Decoders are read one after another on the host's thread, so a few of them busy at once is
// the most that helps: four cores' worth of threads per core in all.
constexpr int kThreadsPerCore = 4;

}  // namespace

void setDecoderShare(int decoders) { share.store(std::max(1, decoders)); }

int frameThreadsPerDecoder()
{
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    return std::clamp(kThreadsPerCore * cores / share.load(), 1, cores);
}

}  // namespace orvalis::media
