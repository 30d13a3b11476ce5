#include "support/time_option.h"

#include "support/command_line.h"

extern "C" {
#include <libavutil/parseutils.h>
}

#include <cstdint>

namespace orvalis::app {

double parseTimeOption(const std::string &option, const std::string &text)
{
    int64_t microseconds = 0;
    // Duration mode: a span, not a date; it also takes "-" for negative, which a time here is not.
    if (text.empty() || av_parse_time(&microseconds, text.c_str(), 1) < 0)
        throw UsageError(option + " wants a time, as seconds (90, 1.5) or [[hh:]mm:]ss[.frac] (1:30, 0:01:02.5); got '" +
                         text + "'");
    if (microseconds < 0)
        throw UsageError(option + " wants a time of 0 or more; got '" + text + "'");
    return static_cast<double>(microseconds) / 1e6;
}

}  // namespace orvalis::app
