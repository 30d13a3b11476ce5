#include "interrupt.h"

#include <atomic>
#include <csignal>

namespace orvalis::app {
namespace {

std::atomic<bool> requested{false};

void onSignal(int signalNumber)
{
    requested.store(true);
    // The next signal of this kind takes its default action.
    std::signal(signalNumber, SIG_DFL);
}

}  // namespace

void watchForInterrupt()
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

bool interruptRequested() { return requested.load(); }

}  // namespace orvalis::app
