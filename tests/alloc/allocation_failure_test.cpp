// The engine's exports with operator new failing at its n-th call, for every n the call makes
// (or a sample of them where it makes many): each returns its failure value, leaves no
// allocation behind once the engine is cleaned, and the next call without failures works as
// if nothing had happened. OpenCV's own allocations are not failed (failing_new.h). Runs without a GL context (the CPU paths compute what GL would hold).

#include "OrvalisEngine.h"

#include "failing_new.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace orvalis::test {
namespace {

constexpr int kFrameW = 64, kFrameH = 48, kOutW = 64, kOutH = 32;
// Up to this many failure points a sweep tries each; beyond, the first half of them one after
// the other (the opening allocations of a call) and the rest an even sample of the others.
constexpr int64_t kMaxPoints = 48;

// Written once, before any failure is armed: the call under test allocates no path.
const char *project()
{
    static const std::string path = [] {
        const std::string p = ::testing::TempDir() + "orvalis_alloc_rig.pto";
        std::ofstream(p, std::ios::binary) << "p f2 w4096 h2048 v360 E0\n"
                                              "i w64 h48 f3 v200 y0 p0 r0 Eev0 n\"a.mp4\"\n"
                                              "i w64 h48 f3 v200 y180 p0 r0 Eev0 n\"b.mp4\"\n"
                                              "k i0 t0 p\"1 1 10 1 10 10\"\n";
        return p;
    }();
    return path.c_str();
}

struct Frames {
    std::vector<uint8_t> luma = std::vector<uint8_t>(kFrameW * kFrameH);
    std::vector<uint8_t> chroma = std::vector<uint8_t>(kFrameW * kFrameH / 2, 128);
    OrvalisFrame frame[2];
    Frames()
    {
        for (size_t k = 0; k < luma.size(); ++k)
            luma[k] = static_cast<uint8_t>(16 + k % 200);
        for (OrvalisFrame &f : frame)
            f = {luma.data(), chroma.data(), kFrameW, kFrameH, kFrameW, kFrameW};
    }
};

// The failure points of a call that makes calls allocations.
std::vector<int64_t> pointsOf(int64_t calls)
{
    std::vector<int64_t> points;
    if (calls <= kMaxPoints) {
        for (int64_t k = 0; k < calls; ++k)
            points.push_back(k);
        return points;
    }
    const int64_t first = kMaxPoints / 2, spread = kMaxPoints - first;
    for (int64_t k = 0; k < first; ++k)
        points.push_back(k);
    for (int64_t k = 0; k < spread; ++k)
        points.push_back(first + (k + 1) * (calls - first) / (spread + 1));
    return points;
}

// Allocations of a call, failing none.
int64_t allocationsOf(const std::function<void()> &call)
{
    failOperatorNewAt(-1);
    call();
    return operatorNewCalls();
}

struct Sweep {
    const char *name;
    std::function<void()> before;      // brings the engine to the state the call needs
    std::function<int32_t()> call;     // the export under test
    int32_t failure;                   // what it returns when memory runs out
};

void PrintTo(const Sweep &s, std::ostream *out) { *out << s.name; }

std::vector<uint8_t> renderOut;

int32_t renderCpu()
{
    static Frames frames;
    renderOut.assign(kOutW * kOutH * 3 / 2, 0);
    return eng_renderCpu(frames.frame, LAYOUT_MONO, 1.0f, renderOut.data());
}

void loadRig()
{
    eng_setInOutput(kOutW, kOutH);
    ASSERT_EQ(eng_load(project(), 2, nullptr), ENG_LOAD_OK);
}

class AllocationFailure : public ::testing::TestWithParam<Sweep> {
protected:
    void TearDown() override
    {
        failOperatorNewAt(-1);
        eng_clean();
    }
};

TEST_P(AllocationFailure, EveryFailurePointReturnsTheFailureAndLeavesNothing)
{
    const Sweep &s = GetParam();
    // What a call without failure gives, and how many allocations it makes.
    s.before();
    const int32_t expected = s.call();
    const std::vector<uint8_t> expectedOut = renderOut;
    ASSERT_NE(expected, s.failure);
    eng_clean();
    s.before();
    const int64_t calls = allocationsOf([&] { s.call(); });
    eng_clean();
    ASSERT_GT(calls, 0);

    // What the engine keeps alive between cleaned runs (caches, the last load's reason) may
    // change on a failure path and settle again later, so blocks are counted over whole sweeps:
    // the sweep runs twice, and a leak on any failure path makes the second end above the first.
    int64_t afterFirstSweep = 0;
    for (int sweep = 0; sweep < 2 && !HasFailure(); ++sweep) {
        for (const int64_t n : pointsOf(calls)) {
            SCOPED_TRACE("operator new failing at call " + std::to_string(n) + " of " + std::to_string(calls));
            s.before();
            failOperatorNewAt(n);
            const int32_t result = s.call();
            failOperatorNewAt(-1);
            EXPECT_EQ(result, s.failure);
            // Recovered: the same call again gives what it gives without failures.
            EXPECT_EQ(s.call(), expected);
            EXPECT_EQ(renderOut, expectedOut);
            eng_clean();
            if (HasFailure())
                break;
        }
        if (sweep == 0)
            afterFirstSweep = liveAllocations();
    }
    EXPECT_EQ(liveAllocations(), afterFirstSweep);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, AllocationFailure,
    ::testing::Values(
        Sweep{"Load", [] { eng_setInOutput(kOutW, kOutH); },
              [] { return eng_load(project(), 2, nullptr); }, ENG_LOAD_NO_MEMORY},
        Sweep{"RenderCpu", loadRig, renderCpu, 0},
        Sweep{"EstimateGainsCpu", loadRig,
              [] {
                  static Frames frames;
                  float gains[6];
                  // The estimate needs overlaps it can measure: 1 or more when memory holds.
                  return eng_estimateGainsCpu(frames.frame, gains) > 0 ? 1 : 0;
              },
              0}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvalis::test
