#include "audio/offset_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace orvalis {
namespace {

using Track = std::vector<int16_t>;

Track noise(size_t length, uint32_t seed, int amplitude = 8000)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> value(-amplitude, amplitude);
    Track track(length);
    for (int16_t &sample : track)
        sample = static_cast<int16_t>(value(generator));
    return track;
}

// content's samples starting at offset; positive offsets cut the start (the sound comes earlier),
// negative ones put fresh noise in front (the sound comes later).
Track shifted(const Track &content, int offset, size_t length, uint32_t fillSeed)
{
    Track filler = noise(length, fillSeed);
    Track track(length);
    for (size_t i = 0; i < length; ++i) {
        long source = static_cast<long>(i) + offset;
        track[i] = source >= 0 && source < static_cast<long>(content.size()) ? content[source] : filler[i];
    }
    return track;
}

struct Estimate {
    std::vector<int32_t> shifts;
    std::vector<int32_t> statuses;
};

// Runs the estimator and checks that the caller's track array comes back in its order.
Estimate estimate(const std::vector<const Track *> &tracks, uint32_t n, uint32_t a)
{
    std::vector<const int16_t *> pointers;
    for (const Track *track : tracks)
        pointers.push_back(track->data());
    const std::vector<const int16_t *> original = pointers;
    Estimate result{std::vector<int32_t>(tracks.size(), 77), std::vector<int32_t>(tracks.size(), 77)};
    estimateShifts(pointers.data(), static_cast<uint32_t>(pointers.size()), n, a, result.shifts.data(),
                   result.statuses.data());
    EXPECT_EQ(pointers, original) << "track order not restored";
    return result;
}

int32_t fftLag(const Track &ref, const Track &other, uint32_t n, uint32_t a)
{
    const int16_t *pointers[] = {ref.data(), other.data()};
    int32_t lags[2] = {99, 99};
    correlateTracks(pointers, 2, n, a, lags);
    EXPECT_EQ(lags[0], 0);
    return lags[1];
}

// The same search, with every lag's sums taken directly over its overlap.
int32_t directLag(const Track &ref, const Track &other, uint32_t n, uint32_t a)
{
    const int32_t reach = static_cast<int32_t>(n - a);
    double best = 0.0;
    int32_t bestLag = 0;
    for (int32_t lag = -reach; lag <= reach; ++lag) {
        int64_t sumRef = 0, sumOther = 0, sumRefSq = 0, sumOtherSq = 0, sumProduct = 0, count = 0;
        for (int32_t i = std::max(0, -lag); i < static_cast<int32_t>(n) && i + lag < static_cast<int32_t>(n); ++i) {
            int64_t r = ref[i + lag], o = other[i];
            sumRef += r;
            sumOther += o;
            sumRefSq += r * r;
            sumOtherSq += o * o;
            sumProduct += r * o;
            ++count;
        }
        double pc = static_cast<double>(count);
        double q = (pc * sumOtherSq - double(sumOther) * sumOther) * (pc * sumRefSq - double(sumRef) * sumRef);
        double r = q > (lag < 0 ? 10.01 : 0.01) ? (double(sumProduct) * pc - double(sumRef) * sumOther) / std::sqrt(q) : 0.0;
        if (r > best) {
            best = r;
            bestLag = lag;
        }
    }
    return bestLag;
}

struct OracleCase {
    uint32_t n;
    uint32_t a;
    int offset;      // how the other track relates to the reference
    int amplitude;   // small amplitudes make weak, ambiguous peaks
};

void PrintTo(const OracleCase &c, std::ostream *out)
{
    *out << "n " << c.n << ", a " << c.a << ", offset " << c.offset << ", amplitude " << c.amplitude;
}

class CorrelationOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(CorrelationOracle, BestLagMatchesDirectSearch)
{
    const OracleCase c = GetParam();
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        Track ref = noise(c.n, seed, c.amplitude);
        // Half the seeds compare against a shifted copy, half against unrelated noise.
        Track other = seed % 2 ? shifted(ref, c.offset, c.n, seed + 100) : noise(c.n, seed + 200, c.amplitude);
        EXPECT_EQ(fftLag(ref, other, c.n, c.a), directLag(ref, other, c.n, c.a)) << "seed " << seed;
    }
}

// 2 x 101 and 2 x 257 are not products of 2, 3 and 5, so their transforms are longer than 2n.
INSTANTIATE_TEST_SUITE_P(ShortTracks, CorrelationOracle,
                         ::testing::Values(OracleCase{7, 3, 1, 2}, OracleCase{64, 32, -5, 8000},
                                           OracleCase{101, 40, 17, 3}, OracleCase{257, 128, -100, 30000},
                                           OracleCase{300, 0, 250, 1}, OracleCase{180, 180, 0, 500}));

TEST(CorrelateTracks, SingleTrackGetsLagZero)
{
    Track ref = noise(100, 3);
    const int16_t *pointers[] = {ref.data()};
    int32_t lag = 5;
    correlateTracks(pointers, 1, 100, 50, &lag);
    EXPECT_EQ(lag, 0);
}

TEST(CorrelateTracks, EqualCoefficientsKeepTheLowerLag)
{
    // A repeating pattern has coefficient 1 at every multiple of its period within -40 .. 40.
    for (uint32_t period : {7u, 20u, 33u}) {
        for (uint32_t seed = 1; seed <= 10; ++seed) {
            Track pattern = noise(period, seed, 3);
            Track track(100);
            for (size_t i = 0; i < track.size(); ++i)
                track[i] = pattern[i % period];
            EXPECT_EQ(fftLag(track, track, 100, 60), -static_cast<int32_t>(40 / period * period))
                << "period " << period << ", seed " << seed;
        }
    }
}

struct FloorCase {
    const char *name;
    Track ref;
    Track other;
    int32_t lag;
};

void PrintTo(const FloorCase &c, std::ostream *out) { *out << c.name; }

class VarianceFloor : public ::testing::TestWithParam<FloorCase> {};

// Overlaps of two samples hold one unit of variance each (q = 1): too little for a negative lag,
// enough for a positive one.
TEST_P(VarianceFloor, DecidesWhetherASmallOverlapCounts)
{
    const FloorCase &c = GetParam();
    EXPECT_EQ(fftLag(c.ref, c.other, 6, 2), c.lag);
}

INSTANTIATE_TEST_SUITE_P(BothSides, VarianceFloor,
                         ::testing::Values(FloorCase{"Negative", {1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0}, 0},
                                           FloorCase{"Positive", {0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 0}, 4}),
                         [](const ::testing::TestParamInfo<FloorCase> &info) { return info.param.name; });

TEST(EstimateShifts, IdenticalTracksAreAligned)
{
    Track track = noise(4000, 1);
    Estimate result = estimate({&track, &track, &track}, 4000, 2000);
    EXPECT_EQ(result.shifts, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(result.statuses, (std::vector<int32_t>{0, 0, 0}));
}

struct OffsetCase {
    int delay;  // samples by which the second track's sound comes later; negative: earlier
};

void PrintTo(const OffsetCase &c, std::ostream *out) { *out << "delay " << c.delay; }

class EstimateOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(EstimateOffset, ShiftsAreRelativeToTheEarliestTrack)
{
    const int delay = GetParam().delay;
    const uint32_t n = 4000, a = 2000;
    Track content = noise(n + 2000, 5);
    Track ref(content.begin(), content.begin() + n);
    Track other = shifted(content, -delay, n, 6);
    Estimate result = estimate({&ref, &other}, n, a);
    if (delay >= 0)
        EXPECT_EQ(result.shifts, (std::vector<int32_t>{0, delay}));
    else
        EXPECT_EQ(result.shifts, (std::vector<int32_t>{-delay, 0}));
    EXPECT_EQ(result.statuses, (std::vector<int32_t>{0, 0}));
}

// 1800 = 0.9 x (n - a) is the largest lag that is still trusted without a second look.
INSTANTIATE_TEST_SUITE_P(DelayAndAdvance, EstimateOffset,
                         ::testing::Values(OffsetCase{1}, OffsetCase{37}, OffsetCase{1000}, OffsetCase{1800},
                                           OffsetCase{-1}, OffsetCase{-250}, OffsetCase{-1800}));

TEST(EstimateShifts, SilentTrackKeepsItsPlaceInTheResults)
{
    const uint32_t n = 3000;
    Track content = noise(n + 1000, 11);
    Track early(content.begin() + 400, content.begin() + 400 + n);
    Track silent(n, 0);
    Track reference(content.begin(), content.begin() + n);
    Track late = shifted(content, -300, n, 12);
    // Non-zero samples beyond the window do not count.
    silent.push_back(1000);
    Estimate result = estimate({&reference, &silent, &early, &late}, n, n / 2);
    EXPECT_EQ(result.shifts, (std::vector<int32_t>{400, 0, 0, 700}));
    EXPECT_EQ(result.statuses, (std::vector<int32_t>{0, -1, 0, 0}));
}

TEST(EstimateShifts, SilentFirstTrackLeavesTheReferenceToAnother)
{
    const uint32_t n = 3000;
    Track content = noise(n + 1000, 13);
    Track silent(n, 0);
    Track early(content.begin(), content.begin() + n);
    Track late = shifted(content, -250, n, 14);
    Estimate result = estimate({&silent, &early, &late}, n, n / 2);
    EXPECT_EQ(result.shifts, (std::vector<int32_t>{0, 0, 250}));
    EXPECT_EQ(result.statuses, (std::vector<int32_t>{-1, 0, 0}));
}

TEST(EstimateShifts, EmptyWindowMakesEveryTrackSilent)
{
    Track track = noise(100, 15);
    Estimate result = estimate({&track, &track, &track}, 0, 0);
    EXPECT_EQ(result.shifts, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(result.statuses, (std::vector<int32_t>{-1, -1, -1}));
}

TEST(EstimateShifts, OneSoundingTrackIsItsOwnReference)
{
    Track silent(2000, 0);
    Track track = noise(2000, 16);
    Estimate result = estimate({&silent, &track, &silent}, 2000, 1000);
    EXPECT_EQ(result.shifts, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(result.statuses, (std::vector<int32_t>{-1, 0, -1}));
}

TEST(EstimateShifts, ConstantTrackHasLagZeroAndTakesTheLatestShift)
{
    const uint32_t n = 3000;
    Track content = noise(n + 1000, 17);
    Track reference(content.begin(), content.begin() + n);
    Track early(content.begin() + 500, content.begin() + 500 + n);
    Track constant(n, 1234);
    Estimate result = estimate({&reference, &constant, &early}, n, n / 2);
    // The reference is 500 samples behind the early track; lag 0 puts the constant track with it.
    EXPECT_EQ(result.shifts, (std::vector<int32_t>{500, 500, 0}));
    EXPECT_EQ(result.statuses, (std::vector<int32_t>{0, 0, 0}));
}

// Builds a reference and a copy delayed by delay samples, out of smooth bumps, so that the
// correlation falls off gradually on both sides of its peak.
struct BumpPair {
    Track ref;
    Track other;
};
BumpPair bumps(uint32_t n, int delay, double width)
{
    BumpPair pair{Track(n), Track(n)};
    std::mt19937 generator(21);
    std::uniform_real_distribution<double> jitter(-200.0, 200.0);
    for (uint32_t i = 0; i < n; ++i) {
        auto bump = [&](double at) {
            double centre = n * 0.45;
            return 8000.0 * std::exp(-(at - centre) * (at - centre) / (2 * width * width));
        };
        pair.ref[i] = static_cast<int16_t>(bump(i) + jitter(generator));
        pair.other[i] = static_cast<int16_t>(bump(static_cast<double>(i) - delay) + jitter(generator));
    }
    return pair;
}

struct EdgeCase {
    const char *name;
    uint32_t n;
    uint32_t a;
    int delay;
    double width;
    int32_t disagreement;  // |short-window lag - full-window lag| that the tracks are made to give
    bool replaced;         // whether the short window's lag is expected to take over
};

void PrintTo(const EdgeCase &c, std::ostream *out) { *out << c.name; }

class EdgeCorrection : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeCorrection, ShortWindowDecidesEdgePeaks)
{
    const EdgeCase c = GetParam();
    BumpPair pair = bumps(c.n, c.delay, c.width);
    const uint32_t shortN = static_cast<uint32_t>(c.n * 0.66), shortA = static_cast<uint32_t>(c.a * 0.66);
    const int32_t full = fftLag(pair.ref, pair.other, c.n, c.a);
    const int32_t shortLag = fftLag(pair.ref, pair.other, shortN, shortA);
    ASSERT_EQ(full, -c.delay);
    ASSERT_GT(std::abs(full), static_cast<int>((c.n - c.a) * 0.9)) << "the peak must lie near the edge";
    ASSERT_EQ(std::abs(shortLag - full), c.disagreement) << "short-window lag " << shortLag;

    Estimate result = estimate({&pair.ref, &pair.other}, c.n, c.a);
    const int32_t chosen = c.replaced ? shortLag : full;
    EXPECT_EQ(result.statuses, (std::vector<int32_t>{0, c.replaced ? 1 : 0}));
    const int32_t latest = std::max(0, chosen);
    EXPECT_EQ(result.shifts, (std::vector<int32_t>{latest, latest - chosen}));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, EdgeCorrection,
                         ::testing::Values(
                             // The short window reaches only 330: it cannot see a peak at 470.
                             EdgeCase{"Replaced", 1000, 500, 470, 15.0, 163, true},
                             // The short window reaches 20 and, on a broad bump, peaks at its edge,
                             // 8 samples from the full window's 28.
                             EdgeCase{"Kept", 100, 70, 28, 25.0, 8, false},
                             // The short window reaches 21 and peaks there: a disagreement of exactly
                             // 10 keeps the full window's lag, one of 11 does not.
                             EdgeCase{"KeptAtTen", 103, 70, 31, 25.0, 10, false},
                             EdgeCase{"ReplacedAtEleven", 103, 70, 32, 25.0, 11, true}),
                         [](const ::testing::TestParamInfo<EdgeCase> &info) { return info.param.name; });

}  // namespace
}  // namespace orvalis
