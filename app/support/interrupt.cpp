#include "support/interrupt.h"

#include "support/command_line.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvalis::app {
namespace {

std::atomic<bool> requested{false};
std::atomic<int> requestSignal{SIGINT};
std::atomic<long long> firstRequestNs{0};

// Files to remove when a request ends the process at once; set before stopAtOnce is.
std::vector<std::string> discardOnStop;
std::atomic<bool> stopAtOnce{false};

void stopNow(int signalNumber)
{
    // Only async-signal-safe calls from here on.
    for (const std::string &path : discardOnStop)
        if (!path.empty())
            unlink(path.c_str());
    static const char message[] = "orvalis: interrupted before the first frame; no output\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(128 + signalNumber);
}

// A run asked to stop finishes the frame in hand and finalises its output within seconds; one
// that has not ended this long after the request is blocked (a write to a pipe nobody reads, a
// hung network file system) and would hold `timeout` or a batch system's time limit for ever.
constexpr unsigned kBlockedGraceSeconds = 10;

void onBlockedTooLong(int)
{
    static const char message[] =
        "orvalis: still not stopped 10 seconds after the request (blocked); ending without finalising\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(128 + requestSignal.load());
}

// A repeat this soon after the first request is the same request delivered twice: `timeout`
// signals the child and then its whole process group, and a shell may pass one Ctrl-C on.
constexpr long long kRepeatGraceNs = 1'000'000'000;

long long monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void onSignal(int signalNumber)
{
    if (stopAtOnce.load())
        stopNow(signalNumber);
    long long now = monotonicNs();
    if (!requested.exchange(true)) {
        requestSignal.store(signalNumber);
        firstRequestNs.store(now);
        alarm(kBlockedGraceSeconds);  // async-signal-safe
        return;
    }
    if (now - firstRequestNs.load() < kRepeatGraceNs)
        return;
    // A second request of its own ends the process at once, as the signal would have.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace

void watchForInterrupt()
{
    std::signal(SIGALRM, onBlockedTooLong);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // A closed terminal or ssh session is a request to stop like Ctrl-C; under nohup the
    // signal stays ignored.
    if (std::signal(SIGHUP, SIG_IGN) != SIG_IGN)
        std::signal(SIGHUP, onSignal);
}

bool interruptRequested() { return requested.load(); }

int interruptedStatus() { return 128 + requestSignal.load(); }

StopAtOnce::StopAtOnce(std::vector<std::string> discard)
{
    if (interruptRequested())
        throw Interrupted("interrupted before the first frame; no output");
    discardOnStop = std::move(discard);
    stopAtOnce.store(true);
}

StopAtOnce::~StopAtOnce()
{
    stopAtOnce.store(false);
    discardOnStop.clear();
}

}  // namespace orvalis::app
