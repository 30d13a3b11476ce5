#pragma once
// The platform's time unit, 100 ns: host times (float seconds) and FFmpeg time stamps as counts of it.

extern "C" {
#include <libavutil/mathematics.h>
}

#include <cstdint>

namespace orvalis::media {

// The 100-ns unit as an FFmpeg time base.
constexpr AVRational hundredNanoseconds{1, 10'000'000};

// seconds x 10,000,000 in double precision, truncated toward zero. A time beyond what a signed
// 64-bit count holds saturates and NaN counts as 0, so no host argument makes the conversion
// undefined.
inline int64_t secondsToHundredNs(double seconds)
{
    const double position = seconds * 10000000.0;
    if (position != position)
        return 0;
    if (position >= 9223372036854775808.0)  // 2^63
        return INT64_MAX;
    if (position < -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(position);
}

// 100-ns counts from a time base and back, exact up to rounding to the nearest.
inline int64_t toHundredNs(int64_t timestamp, AVRational timeBase)
{
    return av_rescale_q(timestamp, timeBase, hundredNanoseconds);
}
inline int64_t fromHundredNs(int64_t time, AVRational timeBase)
{
    return av_rescale_q(time, hundredNanoseconds, timeBase);
}

}  // namespace orvalis::media
