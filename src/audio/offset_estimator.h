#pragma once
// Offsets between audio tracks that share a sound, by FFT cross-correlation against one reference
// track. A track is a sequence of signed 16-bit mono samples at the rate common to all tracks.
//
// Lag convention: at lag L, sample i + L of the reference is paired with sample i of the other
// track. When the other track's content occurs D samples later than the reference's, its
// correlation peaks at L = -D.

#include <cstdint>

namespace orvalis {

// Status of one track after estimateShifts.
constexpr int32_t kTrackSilent = -1;       // its first n samples are all zero; shift 0
constexpr int32_t kShiftFullWindow = 0;    // the lag comes from the full window
constexpr int32_t kShiftShortWindow = 1;   // an edge peak of the full window was replaced by the short window's lag

// Running sums over the overlap of the reference and the other track at one lag, so that each
// lag's Pearson coefficient costs constant time.
struct LagSums {
    uint32_t pairCount = 0;
    double sumRef = 0.0;
    double sumOther = 0.0;
    double sumRefSq = 0.0;
    double sumOtherSq = 0.0;
};

// One correlation pass over tracks[0 .. m-1] (m >= 1), tracks[0] being the reference. Uses the
// first n samples of every track (n < 2^31) and searches the lags -(n - a) .. +(n - a) (a <= n). Writes
// lags[0] = 0 and, per other track, the lag of its highest coefficient; equal coefficients keep the
// lower lag, and a track whose coefficients never rise above 0 keeps lag 0.
void correlateTracks(const int16_t *const *tracks, uint32_t m, uint32_t n, uint32_t a, int32_t *lags);

// Every track's shift in samples (>= 0): how much later the shared sound occurs in it than in the
// track where it occurs earliest. tracks holds count pointers to tracks of at least n samples; it is
// reordered during the call and back in the caller's order on return. shifts and statuses receive
// one entry per track, in the caller's order. a is the smallest overlap searched (a <= n; a larger a
// is taken as n).
void estimateShifts(const int16_t **tracks, uint32_t count, uint32_t n, uint32_t a, int32_t *shifts,
                    int32_t *statuses);

}  // namespace orvalis
