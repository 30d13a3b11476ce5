#pragma once
// Host times (float seconds) as the platform's 100-ns positions.

#include <cstdint>

namespace orvalis::media {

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

}  // namespace orvalis::media
