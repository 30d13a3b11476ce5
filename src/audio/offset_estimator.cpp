#include "audio/offset_estimator.h"

#include <kissfft/kissfft.hh>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <utility>
#include <vector>

namespace orvalis {
namespace {

using Complex = std::complex<double>;
using Fft = kissfft<double>;

// Lags whose overlap has (almost) no variance count as coefficient 0. The negative side asks for
// more variance than the positive side.
constexpr double kNegativeLagVarianceFloor = 10.01;
constexpr double kPositiveLagVarianceFloor = 0.01;

// The short pass re-examines peaks that land in the outer tenth of the lag range.
constexpr double kShortWindowScale = 0.66;
constexpr double kEdgeFraction = 0.9;
constexpr int32_t kEdgeDisagreement = 10;

bool hasOnlyFactors235(size_t length)
{
    for (size_t factor : {2u, 3u, 5u})
        while (length % factor == 0)
            length /= factor;
    return length == 1;
}

// Any length of at least 2n keeps the circular correlation free of wrap-around for every searched
// lag. 2n itself is used when kissfft has fast butterflies for all its factors; otherwise the next
// such length, because kissfft's generic butterfly costs O(p) per output for a prime factor p and
// a large one would make the pass quadratic.
size_t transformLength(uint32_t n)
{
    size_t length = 2 * static_cast<size_t>(n);
    while (!hasOnlyFactors235(length))
        ++length;
    return length;
}

// The first n samples as real parts, zero-padded to the transform length.
void loadPadded(const int16_t *track, uint32_t n, std::vector<Complex> &padded)
{
    for (uint32_t i = 0; i < n; ++i)
        padded[i] = Complex(static_cast<double>(track[i]), 0.0);
    std::fill(padded.begin() + n, padded.end(), Complex(0.0, 0.0));
}

void addSample(LagSums &sums, double ref, double other)
{
    sums.sumRef += ref;
    sums.sumOther += other;
    sums.sumRefSq += ref * ref;
    sums.sumOtherSq += other * other;
}

void removeSample(LagSums &sums, double ref, double other)
{
    sums.sumRef -= ref;
    sums.sumOther -= other;
    sums.sumRefSq -= ref * ref;
    sums.sumOtherSq -= other * other;
}

// Sums for the most negative lag -(n - a): reference samples 0 .. a-1 against other n-a .. n-1.
LagSums firstLagSums(const int16_t *ref, const int16_t *other, uint32_t n, uint32_t a)
{
    LagSums sums;
    sums.pairCount = a;
    for (uint32_t i = n - a; i < n; ++i)
        addSample(sums, ref[i - (n - a)], other[i]);
    return sums;
}

// Moves the sums from lag L to L + 1: below 0 the overlap grows by one sample of each track, from
// 0 on it shrinks by one.
void advanceLag(LagSums &sums, const int16_t *ref, const int16_t *other, uint32_t n, int32_t lag)
{
    if (lag < 0) {
        addSample(sums, ref[n + lag], other[-lag - 1]);
        ++sums.pairCount;
    } else {
        removeSample(sums, ref[lag], other[n - lag - 1]);
        --sums.pairCount;
    }
}

// Pearson coefficient of the overlap at one lag, from its raw correlation sum.
double coefficient(const LagSums &sums, double correlationSum, int32_t lag)
{
    double count = static_cast<double>(sums.pairCount);
    double q = (count * sums.sumOtherSq - sums.sumOther * sums.sumOther) *
               (count * sums.sumRefSq - sums.sumRef * sums.sumRef);
    double floor = lag < 0 ? kNegativeLagVarianceFloor : kPositiveLagVarianceFloor;
    if (!(q > floor))
        return 0.0;
    return (correlationSum * count - sums.sumRef * sums.sumOther) / std::sqrt(q);
}

// The best lag of other against ref, given the unnormalised transform of the correlation at index
// L mod length. The plain correlation sum of 16-bit samples is a whole number, so it is rounded to
// one: that strips the transform's rounding noise, and lags with equal coefficients then really
// compare equal, which the lower-lag-wins rule relies on.
int32_t bestLag(const int16_t *ref, const int16_t *other, uint32_t n, uint32_t a, const std::vector<Complex> &corr)
{
    const int64_t length = static_cast<int64_t>(corr.size());
    const int32_t reach = static_cast<int32_t>(n - a);
    LagSums sums = firstLagSums(ref, other, n, a);
    double best = 0.0;
    int32_t lag = 0;
    for (int32_t L = -reach; L <= reach; ++L) {
        int64_t index = L < 0 ? length + L : L;
        double sum = std::nearbyint(corr[static_cast<size_t>(index)].real() / static_cast<double>(length));
        double r = coefficient(sums, sum, L);
        if (r > best) {
            best = r;
            lag = L;
        }
        if (L < reach)
            advanceLag(sums, ref, other, n, L);
    }
    return lag;
}

bool isSilent(const int16_t *track, uint32_t n)
{
    return std::all_of(track, track + n, [](int16_t sample) { return sample == 0; });
}

}  // namespace

void correlateTracks(const int16_t *const *tracks, uint32_t m, uint32_t n, uint32_t a, int32_t *lags)
{
    lags[0] = 0;
    if (m < 2)
        return;
    a = std::min(a, n);
    if (n == 0) {
        std::fill(lags + 1, lags + m, 0);
        return;
    }
    const size_t length = transformLength(n);
    // The unnormalised inverse of P is the conjugate of the forward transform of conj(P); only the
    // real part is used, so one plan (one twiddle table) serves both directions.
    const Fft forward(length, false);
    std::vector<Complex> work(length);       // a padded track, later the correlation
    std::vector<Complex> spectrum(length);   // a track's spectrum, later the product spectrum
    std::vector<Complex> refSpectrum(length);

    loadPadded(tracks[0], n, work);
    forward.transform(work.data(), refSpectrum.data());
    for (uint32_t k = 1; k < m; ++k) {
        loadPadded(tracks[k], n, work);
        forward.transform(work.data(), spectrum.data());
        // conj(R * conj(S)) = conj(R) * S.
        for (size_t f = 0; f < length; ++f)
            spectrum[f] = std::conj(refSpectrum[f]) * spectrum[f];
        forward.transform(spectrum.data(), work.data());
        lags[k] = bestLag(tracks[0], tracks[k], n, a, work);
    }
}

void estimateShifts(const int16_t **tracks, uint32_t count, uint32_t n, uint32_t a, int32_t *shifts,
                    int32_t *statuses)
{
    a = std::min(a, n);
    std::vector<uint32_t> perm(count);
    for (uint32_t k = 0; k < count; ++k)
        perm[k] = k;

    // Silent tracks go to the back; the track left at position 0 is the reference.
    uint32_t i = 0;
    uint32_t j = count;
    while (i < j) {
        if (!isSilent(tracks[i], n)) {
            ++i;
        } else {
            --j;
            std::swap(tracks[i], tracks[j]);
            std::swap(perm[i], perm[j]);
        }
    }
    for (uint32_t p = j; p < count; ++p) {
        shifts[p] = 0;
        statuses[p] = kTrackSilent;
    }

    if (j > 0) {
        int32_t *lagFull = shifts;
        correlateTracks(tracks, j, n, a, lagFull);

        const auto shortN = static_cast<uint32_t>(std::trunc(n * kShortWindowScale));
        const auto shortA = static_cast<uint32_t>(std::trunc(a * kShortWindowScale));
        std::vector<int32_t> lagShort(j);
        correlateTracks(tracks, j, shortN, shortA, lagShort.data());

        const auto edge = static_cast<int32_t>(std::trunc(static_cast<double>(n - a) * kEdgeFraction));
        for (uint32_t p = 0; p < j; ++p) {
            statuses[p] = kShiftFullWindow;
            int64_t disagreement = std::llabs(static_cast<int64_t>(lagShort[p]) - lagFull[p]);
            if (disagreement > kEdgeDisagreement && std::llabs(lagFull[p]) > edge) {
                lagFull[p] = lagShort[p];
                statuses[p] = kShiftShortWindow;
            }
        }
        int32_t latest = 0;
        for (uint32_t p = 0; p < j; ++p)
            latest = std::max(latest, lagFull[p]);
        for (uint32_t p = 0; p < j; ++p)
            shifts[p] = latest - lagFull[p];
    }

    // Back to the caller's order.
    for (uint32_t k = 0; k < count; ++k) {
        if (perm[k] == k)
            continue;
        uint32_t l = k + 1;
        while (perm[l] != k)
            ++l;
        std::swap(tracks[k], tracks[l]);
        std::swap(shifts[k], shifts[l]);
        std::swap(statuses[k], statuses[l]);
        std::swap(perm[k], perm[l]);
    }
}

}  // namespace orvalis
